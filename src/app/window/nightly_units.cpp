#include "app/window/nightly_units.h"

#include <QDir>
#include <QSaveFile>

namespace keepstow {

namespace {

// One quoted word of ExecStart: blanks need the quotes, and systemd expands % everywhere in
// the line.
QString QuotedWord(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// How ExecStart names the program. systemd refuses an executable whose name holds quotes,
// backslashes or control characters. It takes the executable as written, but expands $NAME and
// ${NAME} in the words it hands the program, argv[0] included: so a path with a $ goes in
// twice, as the executable ("@") and as argv[0] with each $ written $$.
QString ProgramForExecStart(const QString& path) {
  for (const QChar c : path) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('\\') ||
        c.category() == QChar::Other_Control) {
      throw NightlySetupError(
          QStringLiteral("Путь к программе содержит знаки, которых systemd не принимает: ") + path);
    }
  }
  if (!path.contains(QLatin1Char('$'))) return QuotedWord(path);
  QString argument = path;
  argument.replace(QLatin1Char('$'), QStringLiteral("$$"));
  return QLatin1Char('@') + QuotedWord(path) + QLatin1Char(' ') + QuotedWord(argument);
}

void WriteFile(const QString& path, const QString& text) {
  QSaveFile file(path);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw NightlySetupError(QStringLiteral("Не удалось записать файл ") + path +
                            QStringLiteral(": ") + file.errorString());
  }
}

}  // namespace

NightlyUnits NightlyUnitsFor(const QString& runProgram) {
  NightlyUnits units;
  // No options at all: the run works where the window does and takes its settings from the
  // folder's keepstow.conf, so that writing the units again never drops one the user chose.
  units.service =
      QStringLiteral(
          "# Written by the Keepstow window (\"Скачивать каждую ночь\"); clearing the box\n"
          "# disables keepstow-run.timer. The run's settings are in keepstow.conf beside\n"
          "# sites.ini, which keepstow-run reads.\n"
          "[Unit]\n"
          "Description=Keepstow: download today's backup archives of the listed sites\n"
          "\n"
          "[Service]\n"
          "Type=oneshot\n"
          "ExecStart=") +
      ProgramForExecStart(runProgram) +
      QStringLiteral(
          "\n"
          "# Archives hold databases and keys: whatever the run creates is the user's alone.\n"
          "UMask=0077\n"
          "Nice=10\n"
          "IOSchedulingClass=idle\n");
  units.timer = QStringLiteral(
      "# Written by the Keepstow window: starts keepstow-run.service once a day; a day missed\n"
      "# while the computer was off is made up at the next start.\n"
      "[Unit]\n"
      "Description=Keepstow: daily download of the sites' backup archives\n"
      "\n"
      "[Timer]\n"
      "OnCalendar=daily\n"
      "Persistent=true\n"
      "# Spread out so that many users do not hit the same hosting panels at midnight.\n"
      "RandomizedDelaySec=1h\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n");
  return units;
}

QString UserUnitFolder(const QProcessEnvironment& environment) {
  QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
  // A relative XDG_CONFIG_HOME counts as unset, as systemd and the desktop read it.
  if (config.isEmpty() || QDir::isRelativePath(config)) {
    config = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
  }
  return config + QStringLiteral("/systemd/user");
}

void WriteNightlyUnits(const QString& folder, const NightlyUnits& units) {
  if (!QDir().mkpath(folder)) {
    throw NightlySetupError(QStringLiteral("Не удалось создать папку ") + folder);
  }
  WriteFile(folder + QLatin1Char('/') + QLatin1String(kNightlyService), units.service);
  WriteFile(folder + QLatin1Char('/') + QLatin1String(kNightlyTimer), units.timer);
}

}  // namespace keepstow
