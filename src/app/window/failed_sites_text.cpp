/*
 * Composes the texts that report failed sites, decoding names and messages from Windows-1251.
 * FailedSitesText joins the summary and the lines of the other two functions, so the copied text
 * matches the box.
 */
#include "app/window/failed_sites_text.h"

#include "app/common/failure_message.h"
#include "sitelist/win1251.h"

namespace keepstow {

QString FailedSitesSummary(const std::vector<FailedSite>& failures) {
  return QStringLiteral("Сайтов с ошибкой: %1").arg(failures.size());
}

QStringList FailedSiteLines(const std::vector<FailedSite>& failures) {
  QStringList lines;
  for (const FailedSite& failure : failures) {
    lines << ErrorBoxText(FromWin1251(failure.name) + QStringLiteral(": ") +
                          FromWin1251(failure.message));
  }
  return lines;
}

QString FailedSitesText(const std::vector<FailedSite>& failures) {
  // A single failure gives its message alone, without the summary or the site's name.
  if (failures.size() == 1) return ErrorBoxText(FromWin1251(failures.front().message));
  return FailedSitesSummary(failures) + QStringLiteral("\n\n") +
         FailedSiteLines(failures).join(QStringLiteral("\n\n"));
}

}  // namespace keepstow
