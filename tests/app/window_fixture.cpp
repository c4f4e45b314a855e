/*
 * Drives the fixture's window through its event loop. Clicks are aimed at where the list has laid
 * an entry out, and each wait handles events until the window reports itself idle or a deadline
 * passes.
 */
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
  // The deadline turns a hung run into a test failure.
  while (form->RunUnderWay() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  ASSERT_FALSE(form->RunUnderWay()) << "the run did not end";
  // Needed because the end of a run sets off another status read. The assertion above returns
  // early on failure, skipping this wait.
  WaitForStatus();
}

void WindowTest::WaitForStatus() const {
  const QDeadlineTimer deadline(std::chrono::seconds(60));
  while (form->StatusReadUnderWay() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  ASSERT_FALSE(form->StatusReadUnderWay()) << "the sites' status was never shown";
}

std::string WrittenRecord(const std::string& address, const std::string& login) {
  return RecordLine(Win1251Text::FromListBytes(address), Win1251Text::FromListBytes(login)) +
         "\r\n";
}

}  // namespace keepstow::testing
