/*
 * Ties a check box to a systemd user timer and shows what systemctl reports rather than what was
 * clicked. Each action is a chain of systemctl commands in which the next step starts from the
 * callback of the one before. SetBusy opens the chain by disabling the box; Settle ends it, after
 * success and failure alike, by enabling the box and emitting Settled. Both switching on and
 * switching off finish by reading the timer's state back.
 */
#include "app/window/nightly_run_box.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>

#include "app/common/settings_file.h"
#include "app/common/work_folder.h"
#include "app/window/nightly_units.h"
#include "app/window/plain_hint.h"
#include "app/window/user_systemctl.h"

namespace keepstow {

namespace {

// Asks for just the three properties ShowState reads; Enable sends the same command as its probe.
const QStringList kShowState = {QStringLiteral("show"), QLatin1String(kNightlyTimer),
                                QStringLiteral("-p"),   QStringLiteral("UnitFileState"),
                                QStringLiteral("-p"),   QStringLiteral("ActiveState"),
                                QStringLiteral("-p"),   QStringLiteral("NextElapseUSecRealtime")};

// Expects one Name=value line per property. The '=' in the prefix keeps a name from matching a
// longer one that begins with it: "ActiveState=active" gives "active".
QString PropertyOf(const QString& showOutput, const QString& name) {
  const QString prefix = name + QLatin1Char('=');
  for (const QString& line : showOutput.split(QLatin1Char('\n'))) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
  }
  // A property that is absent reads the same as one with an empty value.
  return {};
}

// What a night without anyone watching needs, where the user has not said otherwise.
void AddNightlyDefaults(const std::string& programFolder) {
  // Names found in the file are struck from this list, so a file that sets only jobs gets
  // keep-going added and keeps its own jobs.
  std::vector<std::pair<std::string, std::string>> missing = {{"keep-going", "да"}, {"jobs", "4"}};
  for (const SettingLine& setting : ReadSettingsFile(programFolder)) {
    std::erase_if(missing, [&](const auto& pair) { return pair.first == setting.name; });
  }
  if (!missing.empty()) WriteSettings(programFolder, missing);
}

}  // namespace

NightlyRunSettings NightlyRunSettings::OfThisProgram() {
  NightlyRunSettings settings;
  settings.runProgram =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("keepstow-run"));
  // Taken from the environment systemctl is also given, so both see the same XDG_CONFIG_HOME.
  settings.unitFolder = UserUnitFolder(settings.environment);
  settings.programFolder = ChooseWorkFolder().path;
  return settings;
}

QString NextRunText(const QString& nextElapse) {
  QDateTime next;
  if (nextElapse.startsWith(QLatin1Char('@'))) {
    bool ok = false;
    // Text after '@' that is no number leaves next invalid, and the raw value is shown at the end.
    const qint64 seconds = nextElapse.mid(1).toLongLong(&ok);
    if (ok) next = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
  } else {
    // "Thu 2026-12-17 00:23:11 CET": systemctl writes it in the local time this process shares.
    const QRegularExpressionMatch stamp =
        QRegularExpression(QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))
            .match(nextElapse);
    // Weekday and zone are left out of the match: the stamp above becomes "17.12.2026 00:23".
    if (stamp.hasMatch()) {
      next = QDateTime::fromString(stamp.captured(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
  }
  if (next.isValid()) {
    return QStringLiteral("Следующий запуск: ") + next.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
  }
  // No next run gives no text; a value in an unknown form is shown as it came.
  if (nextElapse.isEmpty() || nextElapse == QLatin1String("n/a")) return {};
  return QStringLiteral("Следующий запуск: ") + nextElapse;
}

NightlyRunBox::NightlyRunBox(QWidget* parent, NightlyRunSettings settings)
    : QWidget(parent), settings_(std::move(settings)) {
  // Children are owned by their Qt parent.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  systemctl_ =
      new UserSystemctl(settings_.systemctl, settings_.environment, settings_.timeLimit, this);
  auto* row = new QHBoxLayout(this);  // NOLINT(cppcoreguidelines-owning-memory)
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  checkBox_ = new QCheckBox(QStringLiteral("Скачивать каждую ночь"), this);
  checkBox_->setObjectName(QStringLiteral("NightlyRunCheckBox"));
  // Like the window's buttons: the keyboard moves between the list and the log alone.
  checkBox_->setFocusPolicy(Qt::NoFocus);
  stateLabel_ = new QLabel(this);  // NOLINT(cppcoreguidelines-owning-memory)
  stateLabel_->setObjectName(QStringLiteral("NightlyRunState"));
  stateLabel_->setWordWrap(true);
  // It shows what systemctl said and the program's path: text as it is, never markup.
  stateLabel_->setTextFormat(Qt::PlainText);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(checkBox_);
  row->addWidget(stateLabel_, 1);
  // clicked, not toggled: only the user's click sets anything up.
  connect(checkBox_, &QCheckBox::clicked, this, [this](bool checked) { OnClicked(checked); });
  // Set before Refresh, whose answer replaces this text through Settle and enables the box.
  SetBusy(QStringLiteral("Проверка…"));
  Refresh();
}

void NightlyRunBox::SetBusy(const QString& text) {
  busy_ = true;
  checkBox_->setEnabled(false);
  stateLabel_->setText(text);
  // Drops the details of an earlier failure, which would not fit the new text.
  stateLabel_->setToolTip({});
}

void NightlyRunBox::Settle(bool checked, const QString& text, const QString& details) {
  busy_ = false;
  // setChecked emits toggled but not clicked, so correcting the tick here does not start OnClicked
  // again.
  checkBox_->setChecked(checked);
  checkBox_->setEnabled(true);
  stateLabel_->setText(text);
  stateLabel_->setToolTip(PlainHint(details));
  // Emitted last, so that a slot finds Busy() false and the final tick and text.
  emit Settled();
}

// The click has already changed the tick; Settle later confirms it or takes it back.
void NightlyRunBox::OnClicked(bool checked) {
  if (busy_) return;
  if (checked) {
    SetBusy(QStringLiteral("Включение…"));
    Enable();
  } else {
    SetBusy(QStringLiteral("Выключение…"));
    Disable();
  }
}

void NightlyRunBox::Refresh() {
  systemctl_->Run(kShowState, [this](const SystemctlOutcome& outcome) {
    if (!outcome.ok) return ShowNoManager(outcome);
    ShowState(outcome.output);
  });
}

void NightlyRunBox::ShowState(const QString& showOutput) {
  // An empty value, as for a timer without a unit file, also counts as not enabled.
  if (PropertyOf(showOutput, QStringLiteral("UnitFileState")) != QLatin1String("enabled")) {
    return Settle(false, {});
  }
  if (PropertyOf(showOutput, QStringLiteral("ActiveState")) != QLatin1String("active")) {
    return Settle(true, QStringLiteral("Таймер включён, но не запущен"));
  }
  const QString next =
      NextRunText(PropertyOf(showOutput, QStringLiteral("NextElapseUSecRealtime")));
  Settle(true, next.isEmpty() ? QStringLiteral("Таймер запущен") : next);
}

void NightlyRunBox::ShowNoManager(const SystemctlOutcome& outcome) {
  // A timeout does not prove that the manager is absent, so it is reported as a failed command.
  if (outcome.timedOut) return ShowFailure(kShowState, outcome, false);
  // Without a user manager (no login session, a container) there is nothing to set up.
  Settle(false, QStringLiteral("Недоступно: нет диспетчера служб пользователя (systemctl --user)"),
         UserSystemctl::CommandLine(kShowState) + QStringLiteral(": ") + outcome.error);
}

void NightlyRunBox::ShowFailure(const QStringList& arguments, const SystemctlOutcome& outcome,
                                bool checked) {
  const QString text = QStringLiteral("Ошибка: ") + UserSystemctl::CommandLine(arguments) +
                       QStringLiteral(": ") + outcome.error;
  // The whole text goes into the hint as well as the label.
  Settle(checked, text, text);
}

void NightlyRunBox::Enable() {
  // A manager that cannot tell the timer's state cannot run it either: say so before writing.
  systemctl_->Run(kShowState, [this](const SystemctlOutcome& probe) {
    if (!probe.ok) return ShowNoManager(probe);
    // A window copied without its console runner would set up a timer that fails every night.
    if (!QFileInfo(settings_.runProgram).isExecutable()) {
      const QString text = QStringLiteral("Не найдена программа ") + settings_.runProgram;
      return Settle(false, text, text);
    }
    try {
      if (!settings_.programFolder.empty()) AddNightlyDefaults(settings_.programFolder);
      WriteNightlyUnits(settings_.unitFolder, NightlyUnitsFor(settings_.runProgram));
    } catch (const NightlySetupError& e) {
      return Settle(false, e.Text(), e.Text());
    } catch (const SettingsFileError& e) {
      const QString text = QString::fromUtf8(e.what());
      return Settle(false, text, text);
    }
    // The manager must read the new unit files before it can enable the timer from them.
    const QStringList reload = {QStringLiteral("daemon-reload")};
    // The argument list is captured by value because the callback may outlive this scope, and the
    // failure text names the command.
    systemctl_->Run(reload, [this, reload](const SystemctlOutcome& reloaded) {
      if (!reloaded.ok) return ShowFailure(reload, reloaded, false);
      // "--now" also starts the timer; with enabling alone ShowState could find it enabled but not
      // active.
      const QStringList enable = {QStringLiteral("enable"), QStringLiteral("--now"),
                                  QLatin1String(kNightlyTimer)};
      systemctl_->Run(enable, [this, enable](const SystemctlOutcome& enabled) {
        if (!enabled.ok) return ShowFailure(enable, enabled, false);
        Refresh();
      });
    });
  });
}

// Stops the timer and disables it in one command; the unit files and settings stay in place.
void NightlyRunBox::Disable() {
  const QStringList disable = {QStringLiteral("disable"), QStringLiteral("--now"),
                               QLatin1String(kNightlyTimer)};
  systemctl_->Run(disable, [this, disable](const SystemctlOutcome& disabled) {
    // The tick goes back on, since the timer was not reported as disabled.
    if (!disabled.ok) return ShowFailure(disable, disabled, true);
    Refresh();
  });
}

}  // namespace keepstow
