#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QWidget>
#include <chrono>

class QCheckBox;
class QLabel;

namespace keepstow {

class UserSystemctl;
struct SystemctlOutcome;

// How the box reaches the user's service manager, and what it sets up there.
struct NightlyRunSettings {
  QString systemctl = QStringLiteral("systemctl");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString runProgram;  // the keepstow-run the timer starts, an absolute path
  QString unitFolder;  // where the units are written
  // The folder whose keepstow.conf the run reads (a native path ending with a separator); a
  // run started at night goes on past a failed site and fetches four at once unless the file
  // says otherwise. Empty: the file is left alone.
  std::string programFolder;
  std::chrono::milliseconds timeLimit{10000};  // for each systemctl command

  // For the running window: the keepstow-run beside it, the user's unit folder.
  static NightlyRunSettings OfThisProgram();
};

// The check box "Скачивать каждую ночь" with a line beside it: ticked, it writes the user's
// keepstow-run units and enables the timer, and the line tells when the run comes next.
// It shows the timer's real state from the start, and what failed when something does.
class NightlyRunBox : public QWidget {
  Q_OBJECT

 public:
  explicit NightlyRunBox(QWidget* parent,
                         NightlyRunSettings settings = NightlyRunSettings::OfThisProgram());

  QCheckBox* CheckBox() const { return checkBox_; }
  QLabel* StateLabel() const { return stateLabel_; }
  // A systemctl command is under way; the box takes no clicks meanwhile.
  bool Busy() const { return busy_; }
  // Reads the timer's state again: another box may have changed it.
  void Refresh();

 signals:
  // The box shows a settled state again (after its start, a click, or a failure).
  void Settled();

 private:
  void OnClicked(bool checked);
  void Enable();
  void Disable();
  void ShowState(const QString& showOutput);
  void ShowNoManager(const SystemctlOutcome& outcome);
  void ShowFailure(const QStringList& arguments, const SystemctlOutcome& outcome, bool checked);
  void Settle(bool checked, const QString& text, const QString& details = {});
  void SetBusy(const QString& text);

  NightlyRunSettings settings_;
  UserSystemctl* systemctl_ = nullptr;
  QCheckBox* checkBox_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  bool busy_ = false;
};

// "Следующий запуск: 17.12.2026 00:23" from systemctl's NextElapseUSecRealtime, in local time;
// empty when the timer has none.
QString NextRunText(const QString& nextElapse);

}  // namespace keepstow
