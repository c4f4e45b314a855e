#include "window_fixture.h"

#include <QtTest/QTest>

#include "sitelist/site_record.h"

namespace keepstow::testing {

void WindowTest::ClickEntry(int row) const {
  QListWidget* list = form->SitesListBox;
  const QRect place = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
}

std::string WrittenRecord(const std::string& address, const std::string& login) {
  return RecordLine(address, login) + "\r\n";
}

}  // namespace keepstow::testing
