// The commands of the site group: Add, Delete and Select, and the refill of the list.
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>

#include "app/window/dialogs.h"
#include "app/window/error_box.h"
#include "app/window/main_window.h"
#include "app/window/text_edge.h"
#include "base/errors.h"
#include "base/win1251.h"
#include "folder/archive_names.h"
#include "folder/listed_site.h"
#include "run/run_log.h"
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

// A typed value as the list will hold it; none, once the user has been told why, when it is
// missing or holds what the list cannot keep.
std::optional<Win1251Text> AcceptedValue(QWidget* owner, const QString& typed,
                                         const QString& missing) {
  if (typed.isEmpty()) {
    ShowInformation(owner, missing);
    return std::nullopt;
  }
  if (HoldsCharacterBelowSpace(typed)) {
    ShowInformation(owner, ControlCharacterMessage());
    return std::nullopt;
  }
  // A password must never be stored changed, so a character the list cannot hold is refused.
  std::optional<std::string> converted = TypedWin1251(typed);
  if (!converted) {
    ShowInformation(owner, UnmappableTextMessage());
    return std::nullopt;
  }
  return Win1251Text::FromListBytes(std::move(*converted));
}

QString UnfitLoginMessage(const QString& login) {
  return QStringLiteral("Логин ") + login +
         QStringLiteral(" не годится: символы / \\ и : не могут быть частью имени файла архива");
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
      std::optional<Win1251Text> accepted = AcceptedValue(this, typed[i], steps[i].missing);
      if (!accepted) return;
      bytes[i] = std::move(*accepted);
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
        ShowInformation(this, UnfitLoginMessage(typed[1]));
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

const ListedSite* MainWindow::ListedSiteOfEntry(const ListEntry& entry) const {
  for (const ListedSite& site : listedSites_) {
    if (site.record.address == entry.address && site.record.login == entry.login) return &site;
  }
  return nullptr;
}

void MainWindow::OnEditClicked() {
  RunCommand([this] {
    const std::optional<ListEntry> entry = SelectedEntry();
    if (!entry) return;
    const QString caption = QStringLiteral("Изменение сайта ") + entry->shown;
    // The address stays: another address is another site, deleted and added.
    QString login = FromWin1251(entry->login);
    if (!InputQuery(this, caption, QStringLiteral("Введите логин"), login)) return;
    const std::optional<Win1251Text> newLogin =
        AcceptedValue(this, login, QStringLiteral("Необходимо ввести логин"));
    if (!newLogin) return;
    if (!FitsAFileName(newLogin->Bytes())) {
      ShowInformation(this, UnfitLoginMessage(login));
      return;
    }
    QString password;
    InputQuery(this, caption, QStringLiteral("Введите пароль"), password, true);
    const std::optional<Win1251Text> newPassword =
        AcceptedValue(this, password, QStringLiteral("Необходимо ввести пароль"));
    if (!newPassword) return;
    // Two lines of one address and login would be one site twice: refused, as Add refuses it.
    const SiteRecord changed = RecordFromLine(RecordLine(entry->address, *newLogin));
    const ListedSite* listed = ListedSiteOfEntry(*entry);
    if (changed.login != entry->login && listed != nullptr && listed->address &&
        ListedSiteOf(programFolder_, *listed->address, changed.login)) {
      ShowInformation(this, QStringLiteral("Сайт ") + FromWin1251(entry->address) +
                                QStringLiteral(" с логином ") + login +
                                QStringLiteral(" уже есть в списке"));
      return;
    }
    ChangeSite(programFolder_, environment_.store, entry->address, entry->login, *newLogin,
               *newPassword);
    ShowInformation(this, QStringLiteral("Сайт ") + entry->shown + QStringLiteral(" изменён"));
    LoadSites();
  });
}

void MainWindow::OnCheckClicked() {
  RunCommand([this] {
    if (run_ || check_) return;
    const std::optional<ListEntry> entry = SelectedEntry();
    const ListedSite* listed = entry ? ListedSiteOfEntry(*entry) : nullptr;
    if (listed == nullptr) return;
    const ListedSite site = *listed;
    AppendTimedLog(Win1251FromUtf8("Проверка входа на сайт ") + site.Name());
    try {
      if (!site.address) throw SiteError(site.refusal);
      // As a run finds it: the list's own column, else the password store.
      const Win1251Text password = ResolvePassword(site.record, environment_.store);
      SetCommandsEnabled(false);
      check_ = std::make_unique<LoginCheck>(
          this, environment_.session, site, password,
          [this, site](const LoginCheckResult& result) { LoginChecked(site, result); });
    } catch (const KeepstowError& e) {
      AppendTimedLog(Win1251FromUtf8("Ошибка: сайт ") + site.Name() + ": " + e.Message());
    }
  });
}

void MainWindow::LoginChecked(const ListedSite& site, const LoginCheckResult& result) {
  check_.reset();
  SetCommandsEnabled(true);
  if (result.plainPassword) AppendTimedLog(PlainPasswordWarning(RunSite{site, 1, 0}));
  if (result.failure) {
    AppendTimedLog(Win1251FromUtf8("Ошибка: сайт ") + site.Name() + ": " +
                   Win1251Text::FromListBytes(*result.failure));
  } else {
    AppendTimedLog(Win1251FromUtf8("Вход выполнен"));
  }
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
