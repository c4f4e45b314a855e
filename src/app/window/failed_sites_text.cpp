#include "app/window/failed_sites_text.h"

#include "sitelist/win1251.h"

namespace keepstow {

QString FailedSitesText(const std::vector<FailedSite>& failures) {
  if (failures.size() == 1) return FromWin1251(failures.front().message);
  QString text = QStringLiteral("Сайтов с ошибкой: %1").arg(failures.size());
  for (const FailedSite& failure : failures) {
    text += QStringLiteral("\n\n") + FromWin1251(failure.name) + QStringLiteral(": ") +
            FromWin1251(failure.message);
  }
  return text;
}

}  // namespace keepstow
