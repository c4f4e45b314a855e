/*
 * Turns the text of options and settings into checked numbers. The parsers share one pattern:
 * std::from_chars reads from the start of the text, and the value passes if parsing succeeded,
 * nothing is left over and the range holds; otherwise SettingValueError names the option and
 * quotes the text. CountSetting picks a range by name and leaves the parsing to CountIn.
 */
#include "app/common/setting_values.h"

#include <charconv>

namespace keepstow {

int CountIn(const std::string& option, const std::string& text, int lowest, int highest) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // An empty text or an overflow sets error; trailing characters leave stop short of end, so "7x"
  // and "7.5" are refused.
  if (error != std::errc() || stop != end || value < lowest || value > highest) {
    throw SettingValueError(option + ": нужно число от " + std::to_string(lowest) + " до " +
                            std::to_string(highest) + ", а не «" + text + "»");
  }
  return value;
}

int CountSetting(const std::string& name, const std::string& text) {
  const std::string option = "--" + name;
  if (name == "jobs") return CountIn(option, text, 1, kMostJobs);
  if (name == "max-age") return CountIn(option, text, 0, 36500);
  if (name == "retries") return CountIn(option, text, 0, kMostRetries);
  if (name == "retry-delay") return CountIn(option, text, 0, kMostRetryDelay);
  return CountIn(option, text, 1, 100000);  // keep, copy-keep
}

std::chrono::milliseconds HoursIn(const std::string& option, const std::string& text) {
  double hours = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, hours, std::chars_format::fixed);
  const double milliseconds = hours * 3600 * 1000;
  // Written as !(hours > 0) so that a parsed NaN is refused too; below one millisecond the cast
  // would give zero.
  if (error != std::errc() || stop != end || !(hours > 0) || hours > 24 * 366 || milliseconds < 1) {
    throw SettingValueError(option + ": нужно число часов больше 0 и не больше года, а не «" +
                            text + "»");
  }
  return std::chrono::milliseconds(static_cast<long long>(milliseconds));
}

std::uint64_t RateIn(const std::string& option, const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  int shift = 0;
  if (stop + 1 == end) {
    switch (*stop) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: shift = -1; break;
    }
  }
  constexpr std::uint64_t kMost = std::uint64_t{1} << 40;
  // The suffix test must come before kMost >> shift, because an unknown suffix leaves shift at -1.
  // Comparing before shifting prevents overflow: for "1024G" the limit is 2^40 >> 30 = 1024, so it
  // passes and "1025G" does not.
  if (error != std::errc() || (stop != end && shift <= 0) || value == 0 ||
      value > (kMost >> shift)) {
    throw SettingValueError(option + ": нужно число байт в секунду от 1 до 1024G (можно с K, M " +
                            "или G), а не «" + text + "»");
  }
  return value << shift;
}

}  // namespace keepstow
