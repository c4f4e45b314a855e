// The commands of the site group: Add, Delete and Select, and the refill of the list.
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>

#include "app/dialogs.h"
#include "app/error_box.h"
#include "app/form1.h"
#include "app/text_edge.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr int kListItemHeight = 13;

QListWidgetItem* MakeListItem(const std::string& entry) {
  // The list owns the item once it is inserted.
  auto* item = new QListWidgetItem(FromWin1251(entry));  // NOLINT(cppcoreguidelines-owning-memory)
  // The entry's own bytes go back to the site list, so no byte is lost in a round trip.
  item->setData(Qt::UserRole, QByteArray::fromStdString(entry));
  item->setSizeHint(QSize(0, kListItemHeight));
  return item;
}

// Asks for one value of a new site; empty when the user gave none or cancelled.
QString AskForSiteValue(QWidget* owner, const QString& prompt, bool masked) {
  QString value;
  InputQuery(owner, QStringLiteral("Добавление нового сайта"), prompt, value, masked);
  return value;
}

}  // namespace

void TForm1::InsertSorted(const std::string& entry) {
  QListWidgetItem* item = MakeListItem(entry);
  // After the last entry that does not sort above it, letter case aside: equal entries keep
  // the order of the file.
  int low = 0;
  int high = SitesListBox->count();
  while (low < high) {
    const int middle = (low + high) / 2;
    if (QString::compare(SitesListBox->item(middle)->text(), item->text(), Qt::CaseInsensitive) <=
        0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  SitesListBox->insertItem(low, item);
}

std::optional<std::string> TForm1::SelectedEntry() const {
  const QList<QListWidgetItem*> selected = SitesListBox->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  return selected.front()->data(Qt::UserRole).toByteArray().toStdString();
}

void TForm1::LoadSites() {
  refilling_ = true;
  const auto refilled = qScopeGuard([this] { refilling_ = false; });
  SitesListBox->clear();
  ReadSiteListEntries(programFolder_, [this](const std::string& entry) { InsertSorted(entry); });
}

void TForm1::SpeedButton1Click() {
  RunCommand([this] {
    struct Step {
      QString prompt;
      QString missing;
      bool masked;
    };
    const Step steps[] = {
        {QStringLiteral("Введите адрес сайта"), QStringLiteral("Необходимо ввести адрес сайта"),
         false},
        {QStringLiteral("Введите логин"), QStringLiteral("Необходимо ввести логин"), false},
        {QStringLiteral("Введите пароль"), QStringLiteral("Необходимо ввести пароль"), true},
    };
    QString typed[3];
    std::string bytes[3];
    for (int i = 0; i < 3; ++i) {
      typed[i] = AskForSiteValue(this, steps[i].prompt, steps[i].masked);
      if (typed[i].isEmpty()) {
        ShowInformation(this, steps[i].missing);
        return;
      }
      if (HoldsControlCharacter(typed[i])) {
        ShowInformation(this, ControlCharacterMessage());
        return;
      }
      // A password must never be stored changed, so a character the list cannot hold is refused.
      std::optional<std::string> converted = TypedWin1251(typed[i]);
      if (!converted) {
        ShowInformation(this, UnmappableTextMessage());
        return;
      }
      bytes[i] = std::move(*converted);
    }
    AppendSite(programFolder_, environment_.store, bytes[0], bytes[1], bytes[2]);
    ShowInformation(this, QStringLiteral("Сайт ") + typed[0] + QStringLiteral(" добавлен"));
    LoadSites();
  });
}

void TForm1::SpeedButton3Click() {
  RunCommand([this] {
    if (const std::optional<std::string> address = SelectedEntry()) {
      const QString question =
          QStringLiteral("Удалить ") + FromWin1251(*address) + QLatin1Char('?');
      if (Confirm(this, question)) RemoveSite(programFolder_, environment_.store, *address);
    }
    LoadSites();
  });
}

void TForm1::SitesListBoxClick() {
  // Only shows a site, so it may run inside any other command, as in a run's pauses.
  RunGuarded([this] {
    const std::optional<std::string> address = SelectedEntry();
    if (!address) return;
    const SiteRecord record = FindSite(programFolder_, *address);
    SiteURLLabel->setText(QStringLiteral("Сайт: ") + FromWin1251(record.URL));
    SiteLoginLabel->setText(QStringLiteral("Логин: ") + FromWin1251(record.Login));
    SitePasswordLabel->setText(QStringLiteral("Пароль: ********"));
  });
}

}  // namespace keepstow
