/*
 * Builds the closing text of a console run from the tally, leaving out the parts that have nothing
 * to tell.
 */
#include "app/console/run_summary.h"

#include <cstdio>

#include "app/common/progress_text.h"

namespace keepstow {

std::string RunSummary(const RunTally& tally, const std::vector<std::string>& failedSites,
                       std::uint64_t bytesReceived, double seconds) {
  // The fixed words take 9 bytes in UTF-8, which leaves 22 of the 31 usable ones for the number;
  // snprintf cuts a longer one short.
  char time[32];
  std::snprintf(time, sizeof time, " за %.1f с", seconds);
  std::string text = "Итого: сохранено " + std::to_string(tally.Saved) + ", уже были " +
                     std::to_string(tally.AlreadySaved) + ", с ошибкой " +
                     std::to_string(tally.Failed) +
                     (tally.Shrunk > 0 ? ", меньше прежнего " + std::to_string(tally.Shrunk) : "") +
                     (tally.Retries > 0 ? ", повторов " + std::to_string(tally.Retries) : "") +
                     "; получено " + SizeText(bytesReceived) + time + "\n";
  // The sum counts attempts, so the line also appears when no copy succeeded: 0 made and 2 failed
  // still prints.
  if (tally.CopiesMade + tally.CopiesFailed > 0) {
    text += "Копии в хранилище: сделано " + std::to_string(tally.CopiesMade) + ", не сделано " +
            std::to_string(tally.CopiesFailed) + "\n";
  }
  for (const std::string& line : failedSites) text += line + "\n";
  if (tally.NeverStarted > 0) {
    text +=
        "  Не начаты из-за остановки после ошибки: " + std::to_string(tally.NeverStarted) + "\n";
  }
  return text;
}

}  // namespace keepstow
