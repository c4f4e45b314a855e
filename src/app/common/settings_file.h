#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace keepstow {

// keepstow.conf beside sites.ini: the run's settings, read alike by keepstow-run (whose command
// line wins over it) and by the window's runs, so that a nightly unit needs no options at all.
// Lines "name = value" with the names of keepstow-run's options without their "--" ("keep = 7",
// "copy-to = cloud:sites", "keep-going = да"); blank lines, comments ("#" or ";") and section
// headers ("[keepstow]") are passed over.
std::string SettingsFilePath(const std::string& programFolder);

// The names a settings file may hold, as keepstow-run's options are named.
const std::vector<std::string>& SettingNames();

struct SettingLine {
  int line = 0;  // from 1
  std::string name;
  std::string value;  // blanks around it dropped; UTF-8
};

// A settings file that cannot be read, or a line of it that it cannot hold; the message names
// the file and the line (UTF-8).
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's settings in order; none when there is no file. Throws SettingsFileError for a
// line that is not one of the forms above, or names no known setting.
std::vector<SettingLine> ReadSettingsFile(const std::string& programFolder);

// "The file F, line N: what" (UTF-8), for a value the reader of a setting refuses.
std::string SettingsLineError(const std::string& programFolder, int line, const std::string& what);

// Whether a yes-or-no setting's value says yes; throws SettingsFileError naming the line when
// it is neither.
bool SettingSaysYes(const std::string& programFolder, const SettingLine& setting);

// Writes the settings given (name, value; an empty value removes the name) into the file: other
// lines (comments, other settings) stay as they were, a name not there yet is added at the end.
// The file is replaced whole (a temporary file, flushed, renamed) and readable by its owner only:
// a copy place may carry a password. Throws SettingsFileError.
void WriteSettings(const std::string& programFolder,
                   const std::vector<std::pair<std::string, std::string>>& settings);

}  // namespace keepstow
