#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <stdexcept>

namespace keepstow {

// Setting up the nightly run failed; the text is shown beside the check box as it stands.
class NightlySetupError : public std::runtime_error {
 public:
  explicit NightlySetupError(const QString& text)
      : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& Text() const noexcept { return text_; }

 private:
  QString text_;
};

// The systemd user units of the nightly run, as the window writes them.
inline constexpr char kNightlyService[] = "keepstow-run.service";
inline constexpr char kNightlyTimer[] = "keepstow-run.timer";

struct NightlyUnits {
  QString service;
  QString timer;
};

// The units that start runProgram (an absolute path) once a night, in the folder both
// programs share. Raises an error in Russian when systemd cannot name that path.
NightlyUnits NightlyUnitsFor(const QString& runProgram);

// Where the user's manager looks for the user's own units: $XDG_CONFIG_HOME/systemd/user,
// ~/.config/systemd/user without it.
QString UserUnitFolder(const QProcessEnvironment& environment);

// Writes both units into folder (made when missing), each replacing its file in one step.
// Raises an error in Russian naming the file that could not be written.
void WriteNightlyUnits(const QString& folder, const NightlyUnits& units);

}  // namespace keepstow
