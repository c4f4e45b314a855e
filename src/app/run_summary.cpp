/*
 * Composes the closing summary of a run: a totals line, then the failed sites' lines, then the
 * number of sites never started, if any.
 */
#include "app/run_summary.h"

#include <cstdio>

namespace keepstow {

std::string RunSummary(const RunTally& tally, const std::vector<std::string>& failedSites,
                       std::uint64_t bytesReceived, double seconds) {
  char figures[96];
  // For 1572864 bytes the bracket holds 1.5; snprintf cuts at the buffer's end instead of
  // overrunning it.
  std::snprintf(figures, sizeof figures, "%llu байт (%.1f МиБ) за %.1f с",
                static_cast<unsigned long long>(bytesReceived),
                static_cast<double>(bytesReceived) / (1024.0 * 1024.0), seconds);
  std::string text = "Итого: сохранено " + std::to_string(tally.Saved) + ", уже были " +
                     std::to_string(tally.AlreadySaved) + ", с ошибкой " +
                     std::to_string(tally.Failed) +
                     (tally.Shrunk > 0 ? ", меньше прежнего " + std::to_string(tally.Shrunk) : "") +
                     "; получено " + figures + "\n";
  // The line end is added here, so an entry that brought its own would leave an empty line.
  for (const std::string& line : failedSites) text += line + "\n";
  if (tally.NeverStarted > 0) {
    text +=
        "  Не начаты из-за остановки после ошибки: " + std::to_string(tally.NeverStarted) + "\n";
  }
  return text;
}

}  // namespace keepstow
