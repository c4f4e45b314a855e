#pragma once

#include <QString>
#include <QStyledItemDelegate>

#include "status/site_status_report.h"

namespace keepstow {

// Why the list marks a site, one reason a line, for the mark's hint: no good archive within
// maxAgeDays, and the failures of the last runs with the newest message whole. Empty when the
// site needs no attention.
QString AttentionText(const SiteReport& site, int maxAgeDays = kDefaultMaxAgeDays);

// The selected site's newest good archive in the short form of the detail lines above it
// ("Сайт: ...", "Логин: ..."), so that it fits the panel: "Копия: 15.12.2026, вчера", "Копия:
// нет".
QString LatestCopyLine(const SiteReport& site);

// The failures line of the selected site's details, as a line of its own: "Ошибка в последнем
// запуске: ..."; empty when the last run did not fail.
QString FailuresLine(const SiteReport& site);

// Draws an entry's picture at the end of its row rather than before its text, so that a marked
// address stays in line with the others.
class MarkAtRowEndDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace keepstow
