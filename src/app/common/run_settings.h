#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace keepstow {

// What keepstow.conf says of the runs the window starts (keepstow-run reads the same file as
// its options). Unset values are the runs' own defaults.
struct RunSettings {
  int keep = 0;  // archives kept per site; 0 keeps them all
  std::optional<std::string> copyTo;
  std::optional<int> copyKeep;  // else keep
  std::string rclone = "rclone";
  std::optional<int> maxAgeDays;
  std::optional<int> jobs;
  std::optional<std::chrono::milliseconds> siteTimeLimit;
  std::optional<int> retries;
  std::optional<std::chrono::seconds> retryDelay;
  std::optional<std::uint64_t> limitRate;  // bytes a second, all downloads together
};

// Reads the folder's keepstow.conf. Throws SettingsFileError naming the line for a line the
// file cannot hold or a value its setting refuses. Settings of keepstow-run alone (keep-going,
// ping-url, metrics-file) are checked and left to it.
RunSettings ReadRunSettings(const std::string& programFolder);

}  // namespace keepstow
