// The commands of the site group: Add, Delete and Select, and the refill of the list.
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>

#include "app/window/dialogs.h"
#include "app/window/error_box.h"
#include "app/window/main_window.h"
#include "app/window/text_edge.h"
#include "base/errors.h"
#include "folder/archive_names.h"
#include "folder/listed_site.h"
#include "site/site_address.h"
#include "sitelist/site_list_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr int kListItemHeight = 13;

QListWidgetItem* MakeListItem(const ListedSite& site) {
  // The list owns the item once it is inserted. Two accounts on one address show their logins.
  auto* item =
      new QListWidgetItem(FromWin1251(site.Name()));  // NOLINT(cppcoreguidelines-owning-memory)
  // The line's own bytes go back to the site list, so no byte is lost in a round trip; the
  // login tells apart two accounts on one address.
  item->setData(Qt::UserRole, QByteArray::fromStdString(site.record.address.Bytes()));
  item->setData(kLoginRole, QByteArray::fromStdString(site.record.login.Bytes()));
  item->setSizeHint(QSize(0, kListItemHeight));
  return item;
}

// The site of the list that is the one being added: the same address, as archive names compare
// addresses, and the same login.
std::optional<SiteRecord> ListedSiteOf(const std::string& programFolder, const SiteAddress& address,
                                       const Win1251Text& login) {
  const std::string name = ArchiveSiteName(address);
  for (const ListedSite& site : ReadListedSites(programFolder)) {
    // A line the run would refuse is no site to compare with.
    if (site.address && site.record.login == login && ArchiveSiteName(*site.address) == name) {
      return site.record;
    }
  }
  return std::nullopt;
}

// A login goes into the archive names of a site that shares its address with another, so it
// must be able to stand inside a file name.
bool FitsAFileName(const std::string& login) {
  return login.find_first_of("/\\:") == std::string::npos;
}

// Asks for one value of a new site; empty when the user gave none or cancelled.
QString AskForSiteValue(QWidget* owner, const QString& prompt, bool masked) {
  QString value;
  InputQuery(owner, QStringLiteral("Добавление нового сайта"), prompt, value, masked);
  return value;
}

}  // namespace

void MainWindow::InsertSorted(const ListedSite& site) {
  QListWidgetItem* item = MakeListItem(site);
  // After the last entry that does not sort above it, letter case aside: equal entries keep
  // the order of the file.
  int low = 0;
  int high = siteList_->count();
  while (low < high) {
    const int middle = (low + high) / 2;
    if (QString::compare(siteList_->item(middle)->text(), item->text(), Qt::CaseInsensitive) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  siteList_->insertItem(low, item);
}

std::optional<MainWindow::ListEntry> MainWindow::SelectedEntry() const {
  const QList<QListWidgetItem*> selected = siteList_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  const QListWidgetItem* item = selected.front();
  return ListEntry{Win1251Text::FromListBytes(item->data(Qt::UserRole).toByteArray().toStdString()),
                   Win1251Text::FromListBytes(item->data(kLoginRole).toByteArray().toStdString()),
                   item->text()};
}

std::optional<MainWindow::ListEntry> MainWindow::ShownEntry() const {
  if (std::optional<ListEntry> selected = SelectedEntry()) return selected;
  return shownSite_;
}

void MainWindow::LoadSites() {
  refilling_ = true;
  const auto refilled = qScopeGuard([this] { refilling_ = false; });
  siteList_->clear();
  // Every line shows, an empty one as an empty entry; what was read before a failure stays.
  std::vector<SiteRecord> records;
  std::exception_ptr failure;
  try {
    if (FileExists(SiteListPath(programFolder_))) {
      SiteRecordReader reader = ReadSiteRecords(programFolder_);
      while (std::optional<SiteRecord> record = reader.Next()) {
        records.push_back(std::move(*record));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  listedSites_ = ListedSitesOf(std::move(records));
  for (const ListedSite& site : listedSites_) InsertSorted(site);
  RefreshSiteStatuses();
  if (failure) std::rethrow_exception(failure);
}

void MainWindow::OnAddClicked() {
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
    Win1251Text bytes[3];
    for (int i = 0; i < 3; ++i) {
      typed[i] = AskForSiteValue(this, steps[i].prompt, steps[i].masked);
      if (typed[i].isEmpty()) {
        ShowInformation(this, steps[i].missing);
        return;
      }
      if (HoldsCharacterBelowSpace(typed[i])) {
        ShowInformation(this, ControlCharacterMessage());
        return;
      }
      // A password must never be stored changed, so a character the list cannot hold is refused.
      std::optional<std::string> converted = TypedWin1251(typed[i]);
      if (!converted) {
        ShowInformation(this, UnmappableTextMessage());
        return;
      }
      bytes[i] = Win1251Text::FromListBytes(std::move(*converted));
      // What is refused is said right after it was typed; nothing is written.
      if (i == 0) {
        try {
          ParseSiteAddress(bytes[0].Bytes());
        } catch (const KeepstowError& e) {
          ShowInformation(this, FromWin1251(e.what()));
          return;
        }
      }
      if (i == 1 && !FitsAFileName(bytes[1].Bytes())) {
        ShowInformation(this, QStringLiteral("Логин ") + typed[1] +
                                  QStringLiteral(" не годится: символы / \\ и : не могут быть "
                                                 "частью имени файла архива"));
        return;
      }
    }
    // As the list will give them back.
    const SiteRecord added = RecordFromLine(RecordLine(bytes[0], bytes[1]));
    if (const std::optional<SiteRecord> listed =
            ListedSiteOf(programFolder_, ParseSiteAddress(added.address.Bytes()), added.login)) {
      OfferPasswordReplacement(*listed, bytes[2]);
      return;
    }
    AppendSite(programFolder_, environment_.store, bytes[0], bytes[1], bytes[2]);
    ShowInformation(this, QStringLiteral("Сайт ") + typed[0] + QStringLiteral(" добавлен"));
    LoadSites();
  });
}

void MainWindow::OfferPasswordReplacement(const SiteRecord& listed, const Win1251Text& password) {
  QString site = FromWin1251(listed.address);
  if (!listed.login.Empty()) site += QStringLiteral(" с логином ") + FromWin1251(listed.login);
  const QString question =
      QStringLiteral("Сайт ") + site + QStringLiteral(" уже есть в списке. Заменить его пароль?");
  if (!Confirm(this, question)) return;
  environment_.store.StoreSitePassword(listed.address, listed.login, password);
  ShowInformation(this, QStringLiteral("Пароль сайта ") + site + QStringLiteral(" заменён"));
}

void MainWindow::OnDeleteClicked() {
  RunCommand([this] {
    if (const std::optional<ListEntry> site = SelectedEntry()) {
      // Named as the list shows it: with the login where two accounts share the address.
      const QString question = QStringLiteral("Удалить ") + site->shown + QLatin1Char('?');
      if (Confirm(this, question)) {
        RemoveSite(programFolder_, environment_.store, site->address, site->login);
      }
    }
    LoadSites();
  });
}

void MainWindow::OnSiteSelected() {
  // Only shows a site, so it may run inside any other command, as in a run's pauses.
  RunGuarded([this] {
    const std::optional<ListEntry> site = SelectedEntry();
    if (!site) return;
    shownSite_ = site;
    const SiteRecord record = FindSite(programFolder_, site->address, site->login);
    siteAddressLabel_->setText(QStringLiteral("Сайт: ") + FromWin1251(record.address));
    siteLoginLabel_->setText(QStringLiteral("Логин: ") + FromWin1251(record.login));
    // "нет" only when the store says it has none: a locked store is no reason for an error box
    // on a mere selection, and the run says what is wrong with it.
    bool hasPassword = !record.password.Empty();
    if (!hasPassword) {
      try {
        hasPassword =
            environment_.store.LookupSitePassword(record.address, record.login).has_value();
      } catch (const PasswordStoreError&) {
        hasPassword = true;
      }
    }
    sitePasswordLabel_->setText(hasPassword ? QStringLiteral("Пароль: ********")
                                            : QStringLiteral("Пароль: нет"));
    ShowSiteStatus(*site);
  });
}

}  // namespace keepstow
