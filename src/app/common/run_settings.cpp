/*
 * Turns the lines of the settings file into typed run settings, starting from the struct's
 * defaults and overwriting one field per recognised name. A refused value stops the reading with
 * an error that names its line; names without a branch here are passed over.
 */
#include "app/common/run_settings.h"

#include "app/common/setting_values.h"
#include "app/common/settings_file.h"
#include "base/win1251.h"
#include "copy/copy_target.h"

namespace keepstow {

RunSettings ReadRunSettings(const std::string& programFolder) {
  RunSettings settings;
  for (const SettingLine& setting : ReadSettingsFile(programFolder)) {
    const std::string& name = setting.name;
    const std::string& value = setting.value;
    try {
      if (name == "keep") {
        settings.keep = CountSetting(name, value);
      } else if (name == "copy-keep") {
        settings.copyKeep = CountSetting(name, value);
      } else if (name == "jobs") {
        settings.jobs = CountSetting(name, value);
      } else if (name == "retries") {
        settings.retries = CountSetting(name, value);
      } else if (name == "retry-delay") {
        settings.retryDelay = std::chrono::seconds(CountSetting(name, value));
      } else if (name == "max-age") {
        settings.maxAgeDays = CountSetting(name, value);
      } else if (name == "site-time-limit") {
        // The "--" prefix makes the helper name the setting as the command-line option is written.
        settings.siteTimeLimit = HoursIn("--" + name, value);
      } else if (name == "limit-rate") {
        settings.limitRate = RateIn("--" + name, value);
      } else if (name == "copy-to") {
        if (const auto refusal = CopyPlaceRefusal(value)) {
          // Thrown inside the try so that the handler below adds the line; the refusal is
          // Windows-1251 and is converted to UTF-8 first.
          throw SettingValueError("--copy-to: " + Utf8FromWin1251(*refusal));
        }
        settings.copyTo = value;
      } else if (name == "rclone") {
        settings.rclone = value;
      } else if (name == "keep-going") {
        // Called only to check the value; the answer is dropped because RunSettings has no field
        // for it.
        SettingSaysYes(programFolder, setting);
      }
    } catch (const SettingValueError& e) {
      throw SettingsFileError(SettingsLineError(programFolder, setting.line, e.what()));
    }
  }
  return settings;
}

}  // namespace keepstow
