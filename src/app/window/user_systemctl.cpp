/*
 * Runs each command as a child process and turns whichever ending comes first, a failed start, an
 * exit or the time limit, into one SystemctlOutcome. Run connects three signals to a shared report
 * function, which holds the caller's callback and gives it up on first use. The process is a child
 * of the UserSystemctl and the timer a child of the process, so both go with their owner.
 */
#include "app/window/user_systemctl.h"

#include <QProcess>
#include <QTimer>
#include <memory>
#include <utility>

namespace keepstow {

namespace {

// systemctl ends its message with the reason; earlier lines (a hint, a bus daemon's
// chatter) say less.
QString LastLine(const QByteArray& text) {
  // Skipping empty parts keeps a closing newline from counting as the last line: "a\nb\n" gives
  // "b".
  const QStringList lines =
      QString::fromLocal8Bit(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return lines.isEmpty() ? QString() : lines.last().trimmed();
}

}  // namespace

UserSystemctl::UserSystemctl(QString program, QProcessEnvironment environment,
                             std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent),
      program_(std::move(program)),
      environment_(std::move(environment)),
      limit_(limit) {}

UserSystemctl::~UserSystemctl() {
  // A window closed while a command runs: its answer is no longer wanted.
  for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    // Disconnected before the kill, because waitForFinished can emit finished, and that would call
    // back into a window being closed.
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
  }
}

QString UserSystemctl::CommandLine(const QStringList& arguments) {
  return QStringLiteral("systemctl --user ") + arguments.join(QLatin1Char(' '));
}

void UserSystemctl::Run(const QStringList& arguments,
                        std::function<void(const SystemctlOutcome&)> done) {
  auto* process = new QProcess(this);  // NOLINT(cppcoreguidelines-owning-memory): deleted when over
  auto* limit = new QTimer(process);   // NOLINT(cppcoreguidelines-owning-memory)
  process->setProcessEnvironment(environment_);
  // A finished process may report both an error and its end: only the first counts.
  auto report = std::make_shared<std::function<void(SystemctlOutcome)>>(
      [process, done = std::move(done)](const SystemctlOutcome& outcome) mutable {
        if (!done) return;
        // The callback is emptied before it is called, so a second ending returns at the check
        // above. The process is deleted later, not here, because this runs inside a signal of the
        // process or its timer.
        const auto call = std::exchange(done, nullptr);
        process->deleteLater();
        call(outcome);
      });

  limit->setSingleShot(true);
  // Whole seconds for the message: a limit of 2500 ms reads as 2.
  connect(limit, &QTimer::timeout, process, [process, report, seconds = limit_.count() / 1000] {
    process->kill();
    (*report)({false, {}, QStringLiteral("нет ответа за %1 с").arg(seconds), true});
  });
  connect(process, &QProcess::errorOccurred, process,
          [process, report](QProcess::ProcessError error) {
            // A process that never started emits no finished signal, so it is reported here. A
            // crash emits both, and is left to the finished handler, which can read what the
            // command wrote.
            if (error == QProcess::FailedToStart) {
              (*report)({false, {}, QStringLiteral("не запускается: ") + process->errorString()});
            }
          });
  connect(process, &QProcess::finished, process,
          [process, report](int exitCode, QProcess::ExitStatus status) {
            SystemctlOutcome outcome;
            outcome.output = QString::fromLocal8Bit(process->readAllStandardOutput());
            // The exit code means something only after a normal exit, so both are tested.
            outcome.ok = status == QProcess::NormalExit && exitCode == 0;
            if (!outcome.ok) {
              outcome.error = LastLine(process->readAllStandardError());
              if (outcome.error.isEmpty()) {
                outcome.error = status == QProcess::NormalExit
                                    ? QStringLiteral("код завершения %1").arg(exitCode)
                                    : QStringLiteral("завершился аварийно");
              }
            }
            (*report)(outcome);
          });
  limit->start(limit_);
  process->start(program_, QStringList{QStringLiteral("--user")} + arguments);
}

}  // namespace keepstow
