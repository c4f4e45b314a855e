/*
 * Builds the progress lines for an archive being prepared or received. Amounts, speeds and rate
 * limits share one size format, and all divisions are whole-number ones that round down.
 */
#include "app/common/progress_text.h"

#include <algorithm>

namespace keepstow {

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1024;
  constexpr std::uint64_t kMega = kKilo * 1024;
  constexpr std::uint64_t kGiga = kMega * 1024;
  // Rounded down, so that an amount never shows the next unit's threshold before reaching it.
  if (bytes < kKilo) return std::to_string(bytes) + " Б";
  if (bytes < kMega) return std::to_string(bytes / kKilo) + " КБ";
  if (bytes < kGiga) return std::to_string(bytes / kMega) + " МБ";
  // Counting in tenths avoids floating point: 1610612736 bytes give 15, shown as "1,5".
  const std::uint64_t tenths = bytes * 10 / kGiga;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " ГБ";
}

std::string ProgressText(const std::string& site, std::uint64_t received,
                         std::optional<std::uint64_t> length, std::uint64_t bytesPerSecond,
                         std::optional<std::uint64_t> rateLimit) {
  std::string text = site + ": получено " + SizeText(received);
  // A length of zero is treated like an unknown one, which also avoids dividing by zero.
  if (length && *length > 0) {
    // Capped at 100% should more arrive than was announced; 312 of 840 bytes gives 37.
    const std::uint64_t percent = std::min<std::uint64_t>(received, *length) * 100 / *length;
    text += " (" + std::to_string(percent) + "%)";
  }
  text += ", " + SizeText(bytesPerSecond) + "/с";
  if (rateLimit) text += " (предел " + SizeText(*rateLimit) + "/с)";
  return text;
}

std::string WaitText(std::chrono::seconds waited) {
  // A negative wait counts as zero.
  const auto total = std::max<std::int64_t>(0, waited.count());
  const std::int64_t hours = total / 3600;
  const std::int64_t minutes = total / 60 % 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + " ч ";
  // Minutes stay once there are hours, even at zero: 3605 seconds reads "1 ч 0 мин 5 с".
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + " мин ";
  return text + std::to_string(total % 60) + " с";
}

std::string PreparingText(const std::string& site, std::chrono::seconds waited) {
  return "Сайт " + site + " готовит архив: " + WaitText(waited);
}

}  // namespace keepstow
