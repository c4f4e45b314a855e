/*
 * Builds the progress line from byte counts; ProgressText formats both the amount received and the
 * speed through AmountText.
 */
#include "app/progress_text.h"

#include <algorithm>

namespace keepstow {

QString AmountText(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1024;
  constexpr std::uint64_t kMega = kKilo * 1024;
  constexpr std::uint64_t kGiga = kMega * 1024;
  // Rounded down, so that an amount never shows the next unit's threshold before reaching it.
  if (bytes < kKilo) return QStringLiteral("%1 Б").arg(bytes);
  if (bytes < kMega) return QStringLiteral("%1 КБ").arg(bytes / kKilo);
  if (bytes < kGiga) return QStringLiteral("%1 МБ").arg(bytes / kMega);
  // Integer tenths keep the rounding downward: 1610612736 bytes give 15, shown as "1,5 ГБ".
  const std::uint64_t tenths = bytes * 10 / kGiga;
  return QStringLiteral("%1,%2 ГБ").arg(tenths / 10).arg(tenths % 10);
}

QString ProgressText(const QString& site, std::uint64_t received,
                     std::optional<std::uint64_t> length, std::uint64_t bytesPerSecond) {
  QString text = site + QStringLiteral(": получено ") + AmountText(received);
  // A zero length would divide by zero, so it is treated like an unknown one.
  if (length && *length > 0) {
    // The cap holds the share at 100% if more arrives than was announced; 1 of 3 bytes gives 33%.
    const std::uint64_t percent = std::min<std::uint64_t>(received, *length) * 100 / *length;
    text += QStringLiteral(" (%1%)").arg(percent);
  }
  return text + QStringLiteral(", ") + AmountText(bytesPerSecond) + QStringLiteral("/с");
}

}  // namespace keepstow
