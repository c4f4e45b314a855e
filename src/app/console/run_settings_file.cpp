/*
 * Turns the settings file into strings shaped like command-line options, in the order the file's
 * settings are read. Each is first parsed alone, so that a refused value can be reported with its
 * line in the file.
 */
#include "app/console/run_settings_file.h"

#include <algorithm>

#include "app/common/settings_file.h"

namespace keepstow {

std::vector<std::string> SettingsArguments(const std::string& programFolder,
                                           const RunOptions& commandLine) {
  if (commandLine.Help || commandLine.Version || commandLine.Verify) return {};
  static const std::vector<std::string> kForStatus = {"max-age", "copy-to", "rclone"};
  std::vector<std::string> arguments;
  try {
    for (const SettingLine& setting : ReadSettingsFile(programFolder)) {
      if (commandLine.Status &&
          std::find(kForStatus.begin(), kForStatus.end(), setting.name) == kForStatus.end()) {
        continue;
      }
      const std::string option = "--" + setting.name;
      std::string argument = option + "=" + setting.value;
      // This option is a switch: a yes becomes the bare "--keep-going", and a no adds nothing.
      if (setting.name == "keep-going") {
        if (!SettingSaysYes(programFolder, setting)) continue;
        argument = option;
      }
      // The value as the option takes it; what the option says of others is for the whole.
      try {
        ParseRunOptions({argument});
      } catch (const UsageError& e) {
        const std::string what = e.what();
        // A complaint that does not begin with this option's own name, as "--keep:" does for keep,
        // is passed over here and the argument is still added.
        if (what.starts_with(option + ":")) {
          throw UsageError(SettingsLineError(programFolder, setting.line, what));
        }
      }
      arguments.push_back(std::move(argument));
    }
  } catch (const SettingsFileError& e) {
    throw UsageError(e.what());
  }
  return arguments;
}

}  // namespace keepstow
