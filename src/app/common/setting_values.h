#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace keepstow {

// A value an option or a setting cannot take; the message names the option and says what it
// needs (UTF-8): "--keep: нужно число от 1 до 100000, а не «x»".
class SettingValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most sites a run fetches at once.
constexpr int kMostJobs = 16;

// A site whose failure may pass by itself is tried again this many times (--retries, 0 to
// kMostRetries), the first retry this many seconds after the failure (--retry-delay, 0 to
// kMostRetryDelay), each next one twice as long after its own.
constexpr int kDefaultRetries = 2;
constexpr int kMostRetries = 10;
constexpr int kDefaultRetryDelay = 60;
constexpr int kMostRetryDelay = 3600;

// A whole number from lowest to highest.
int CountIn(const std::string& option, const std::string& text, int lowest, int highest);

// A setting that counts (keep, copy-keep, jobs, max-age, retries, retry-delay; named without
// "--"), in its range;
// the message names it as an option.
int CountSetting(const std::string& name, const std::string& text);

// Hours as a positive decimal number ("12", "0.5"), up to a year.
std::chrono::milliseconds HoursIn(const std::string& option, const std::string& text);

// A rate as --limit-rate takes it ("RATE"): bytes a second, whole, with K, M or G (any case)
// for units of 1024, from 1 byte to 1024 G.
std::uint64_t RateIn(const std::string& option, const std::string& text);

}  // namespace keepstow
