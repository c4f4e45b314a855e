#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/window/error_box.h"
#include "app/window/login_check.h"
#include "app/window/window_run.h"
#include "folder/listed_site.h"
#include "panel/control_panel_session.h"
#include "sitelist/password_store.h"
#include "sitelist/site_record.h"
#include "status/folder_status.h"

class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;

namespace keepstow {

class NightlyRunBox;
class ToolStrip;

// An entry of the site list holds its line's address bytes as Qt::UserRole, its login as this.
inline constexpr int kLoginRole = Qt::UserRole + 1;

// What the window needs from outside. The program passes the keychain and its own folder;
// tests pass a temporary folder, a store in memory and the port of their peer.
struct WindowEnvironment {
  SitePasswordStore& store;
  std::optional<std::string> programFolder;  // the executable's folder when not given
  SessionSettings session;
  // What the clock shows on each tick: the local time unless a test counts the ticks.
  std::function<QString()> clockText = {};
  // How the window asks for the user's attention: the desktop's, unless a test watches it.
  std::function<void(QWidget* window)> askForAttention = {};
};

// The main window: the site list with its details on the left, the download button, the
// progress line, the clock and the run's log on the right. Its widgets carry object names
// (addButton, downloadButton, siteList, log...) by which tests find them.
class MainWindow : public QWidget {
 public:
  explicit MainWindow(WindowEnvironment environment);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void ClearLog();
  void AppendLog(const std::string& line);  // Windows-1251
  // The clock's second: the time shown anew, and the progress line with the rate of now.
  void OnClockTick();
  bool RunUnderWay() const { return run_ != nullptr; }
  bool LoginCheckUnderWay() const { return check_ != nullptr; }
  // Whether the sites' status is being read (tests wait for the marks).
  bool StatusReadUnderWay() const { return statusReadUnderWay_; }
  // During a run: the title names the site under way, and the commands that would change the
  // list or start another run are off.
  void SetTitle(const std::string& text);  // Windows-1251
  void SetCommandsEnabled(bool on);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void PlaceWindow();
  void CreateSiteGroup();
  void CreateRightPanel();
  void CreateFooter();
  QLabel* CreateLink(const QString& name, const QString& text, int left, bool bold);
  void LoadSites();

  void OnAddClicked();
  void OnDeleteClicked();
  void OnEditClicked();
  void OnCheckClicked();
  void OnHistoryClicked();
  void OnSettingsClicked();
  void LoginChecked(const ListedSite& site, const LoginCheckResult& result);
  void AppendTimedLog(const Win1251Text& text);
  void OnSiteSelected();
  void OnDownloadClicked();
  void OnCopyrightClicked();
  void OnAboutClicked();
  void OnContactsClicked();
  void OnForumClicked();

  // A line of the list as its entry in the list box knows it.
  struct ListEntry {
    Win1251Text address;
    Win1251Text login;
    QString shown;  // the entry's text
  };
  void InsertSorted(const ListedSite& site);
  std::optional<ListEntry> SelectedEntry() const;
  // The line the entry was filled from; none when the list has changed since.
  const ListedSite* ListedSiteOfEntry(const ListEntry& entry) const;
  // The selected site, else the one the details still show: both are kept up to date.
  std::optional<ListEntry> ShownEntry() const;
  // Add with a site already listed: asks whether to replace that site's stored password.
  void OfferPasswordReplacement(const SiteRecord& listed, const Win1251Text& password);
  void CollapseSiteGroupWhenNarrow();

  // Reads how each listed site's backups stand, off the window's thread, then marks the entries
  // that need a look and shows the selected site's status. Never fails: what cannot be read is
  // not shown.
  void RefreshSiteStatuses();
  void ShowSiteStatuses(std::optional<FolderStatus> read);
  void ShowSiteStatus(const ListEntry& site);
  // The log names the sites a stopped run left unsaved, as the history has them.
  void TellOfAStoppedRun();

  // Runs a command that changes the site list unless one is already under way: the keyring's
  // wait and the dialogs are nested event loops, and a click that comes in meanwhile must not
  // start a second command inside the first. It is dropped.
  template <typename Command>
  void RunCommand(Command&& command) {
    if (commandUnderWay_) return;
    commandUnderWay_ = true;
    RunGuarded(std::forward<Command>(command));
    commandUnderWay_ = false;
  }

  WindowRunView RunView();
  void RunFinished(const RunTally& tally, const std::vector<FailedSite>& failures,
                   std::exception_ptr runFailure);
  void ShowProgress();
  void EndProgress();
  // Closing during a run: asks whether to stop it; true when the user agreed.
  bool AskToStopForClose();

  WindowEnvironment environment_;
  std::string programFolder_;
  bool refilling_ = false;
  bool logHasLines_ = false;
  bool closeRequested_ = false;
  bool closeQuestionOpen_ = false;
  // Where the run stands, for the question on closing: the site under way and the list's length.
  int runSite_ = 0;
  int runLength_ = 0;
  bool commandUnderWay_ = false;
  std::unique_ptr<WindowRun> run_;
  std::unique_ptr<LoginCheck> check_;
  std::optional<ArchiveProgress> receiving_;
  std::optional<std::uint64_t> runRateLimit_;  // the run's cap on its downloads, bytes a second
  std::chrono::steady_clock::time_point progressShown_;
  FolderStatus siteStatus_;              // as last read: when the list loaded or a run ended
  std::vector<ListedSite> listedSites_;  // as the list shows them, read when it was filled
  std::optional<ListEntry> shownSite_;   // the site whose details are shown
  bool statusReadUnderWay_ = false;
  bool statusRefreshWanted_ = false;
  bool stoppedRunTold_ = false;

  QSplitter* splitter_ = nullptr;
  QGroupBox* siteGroup_ = nullptr;
  ToolStrip* siteTools_ = nullptr;
  QToolButton* addButton_ = nullptr;
  QToolButton* deleteButton_ = nullptr;
  QToolButton* editButton_ = nullptr;
  QToolButton* checkButton_ = nullptr;
  QWidget* siteDetails_ = nullptr;
  QLabel* siteAddressLabel_ = nullptr;
  QLabel* siteLoginLabel_ = nullptr;
  QLabel* sitePasswordLabel_ = nullptr;
  QLabel* siteLatestCopyLabel_ = nullptr;
  QLabel* siteFailureLabel_ = nullptr;
  QListWidget* siteList_ = nullptr;
  QWidget* runPanel_ = nullptr;
  ToolStrip* runTools_ = nullptr;
  QToolButton* downloadButton_ = nullptr;
  QToolButton* historyButton_ = nullptr;
  NightlyRunBox* nightlyRunBox_ = nullptr;
  QToolButton* settingsButton_ = nullptr;
  QWidget* statusStrip_ = nullptr;
  QLabel* progressLabel_ = nullptr;  // what is being received, left of the clock
  QLabel* clockLabel_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QFrame* footer_ = nullptr;
  QLabel* copyrightLink_ = nullptr;
  QLabel* aboutLink_ = nullptr;
  QLabel* contactsLink_ = nullptr;
  QLabel* forumLink_ = nullptr;
  QTimer* clock_ = nullptr;
  // Last: joined before the widgets it reports to go.
  std::jthread statusReader_;
};

}  // namespace keepstow
