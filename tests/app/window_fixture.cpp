#include "window_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtTest/QTest>

#include "sitelist/site_record.h"

namespace keepstow::testing {

void WindowTest::ClickEntry(int row) const {
  QListWidget* list = Child<QListWidget>(*form, "siteList");
  const QRect place = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
}

void WindowTest::WaitForRunEnd() const {
  const QDeadlineTimer deadline(std::chrono::seconds(120));
  while (form->RunUnderWay() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  ASSERT_FALSE(form->RunUnderWay()) << "the run did not end";
}

std::string WrittenRecord(const std::string& address, const std::string& login) {
  return RecordLine(address, login) + "\r\n";
}

}  // namespace keepstow::testing
