#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/error_box.h"
#include "backup/backup_run.h"
#include "backup/run_display.h"
#include "panel/control_panel_session.h"
#include "sitelist/password_store.h"
#include "sitelist/site_record.h"

class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;

namespace keepstow {

class ToolStrip;

// What the window needs from outside. The program passes the keychain and its own folder;
// tests pass a temporary folder, a store in memory and the port of their peer.
struct FormEnvironment {
  SitePasswordStore& store;
  std::optional<std::string> programFolder;  // the executable's folder when not given
  SessionSettings session;
  // What the clock shows on each tick: the local time unless a test counts the ticks.
  std::function<QString()> clockText = {};
  // How the window asks for the user's attention: the desktop's, unless a test watches it.
  std::function<void(QWidget* window)> askForAttention = {};
};

// The main window. The controls carry their names as object names, and the handlers are
// named after the control and the event.
class TForm1 : public QWidget, public RunDisplay {
 public:
  explicit TForm1(FormEnvironment environment);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Components; the window owns them through Qt's parent links.
  QGroupBox* GroupBox1 = nullptr;
  ToolStrip* ToolBar1 = nullptr;
  QWidget* Panel1 = nullptr;
  QListWidget* SitesListBox = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* Panel2 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QLabel* SiteURLLabel = nullptr;
  QLabel* SiteLoginLabel = nullptr;
  QLabel* SitePasswordLabel = nullptr;
  QPlainTextEdit* StatusMemo = nullptr;
  ToolStrip* ToolBar2 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QWidget* Panel3 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QFrame* Panel4 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QTimer* Timer = nullptr;
  QLabel* TimeLabel = nullptr;
  // What is being received, left of the clock; empty between archives.
  QLabel* ProgressLabel = nullptr;

  // Handlers.
  void FormCreate();
  void LoadSites();
  void SpeedButton1Click();
  void SitesListBoxClick();
  void SpeedButton2Click();
  void IdHTTP1Work();
  void SpeedButton3Click();
  void Label1Click();
  void Label2Click();
  void Label4Click();
  void Label3Click();
  void TimerTimer();

  // RunDisplay.
  int ListedSiteCount() override;
  void ClearLog() override;
  void AppendLog(const std::string& line) override;
  void SetTitle(const std::string& text) override;
  void SetCommandsEnabled(bool on) override;
  void PumpEvents() override;

  void ClockTick();

  bool RunUnderWay() const { return runUnderWay_; }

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
  // A line of the list as its entry in the list box knows it.
  struct ListedSite {
    std::string URL;
    std::string login;
  };
  void InsertSorted(const ListedSite& site);
  std::optional<ListedSite> SelectedEntry() const;
  // Add with a site already listed: asks whether to replace that site's stored password.
  void OfferPasswordReplacement(const SiteRecord& listed, const std::string& password);
  void CollapseSiteGroupWhenNarrow();
  RunContext MakeRunContext();
  // The session of one site of a run, its progress shown in the window.
  std::unique_ptr<ControlPanelSession> NewSession();
  void ProgressStarting(const std::string& URL);
  void BodyStarting(std::optional<std::uint64_t> length);
  void ProgressReceived(std::size_t bytes);
  void ShowProgress();  // at most four times a second
  void EndProgress();
  template <typename Command>
  void RunCommand(Command&& command);

  FormEnvironment environment_;
  std::string programFolder_;
  bool refilling_ = false;
  bool logHasLines_ = false;
  bool runUnderWay_ = false;
  bool closeRequested_ = false;
  bool commandUnderWay_ = false;

  // The archive being received, for the progress line.
  using ProgressClock = std::chrono::steady_clock;
  struct Receiving {
    QString site;
    std::optional<std::uint64_t> length;
    std::uint64_t received = 0;
    ProgressClock::time_point started;
    ProgressClock::time_point shown;
  };
  QString progressSite_;
  std::optional<Receiving> receiving_;
  ProgressClock::time_point pumpedWhileReceiving_;  // the last pump on data's arrival
};

// Runs a command that changes the site list or starts a run, unless one is already under way:
// a nested event loop (a dialog, the keyring's wait, the clock's pump) must not start one inside
// another. A click that comes in meanwhile is dropped.
template <typename Command>
void TForm1::RunCommand(Command&& command) {
  if (commandUnderWay_) return;
  commandUnderWay_ = true;
  RunGuarded(std::forward<Command>(command));
  commandUnderWay_ = false;
}

// The one main window, set before its creation handler runs.
extern TForm1* Form1;

}  // namespace keepstow
