// The backups' state in the site group: the marks of the list and the selected site's status
// lines.
#include "app/window/site_status_marks.h"

#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <utility>

#include "app/common/run_settings.h"
#include "app/common/settings_file.h"
#include "app/window/main_window.h"
#include "app/window/plain_hint.h"
#include "base/calendar_day.h"
#include "run/history_recorder.h"
#include "sitelist/win1251.h"
#include "status/site_status_text.h"

namespace keepstow {

namespace {

// "больше 2 дней", "больше 1 дня", "больше 21 дня": the genitive after "больше".
QString MoreThanDaysText(int days) {
  const bool oneDay = days % 10 == 1 && days % 100 != 11;
  return QStringLiteral("больше %1 ").arg(days) +
         (oneDay ? QStringLiteral("дня") : QStringLiteral("дней"));
}

QString Capitalized(const QString& text) {
  if (text.isEmpty()) return text;
  return text.front().toUpper() + text.mid(1);
}

// The text whole when it fits the label, else cut with an ellipsis and whole in the hint.
void SetFittedText(QLabel* label, const QString& text, bool hintAlways = false) {
  const QString fitted = label->fontMetrics().elidedText(text, Qt::ElideRight, label->width());
  label->setTextFormat(Qt::PlainText);
  label->setText(fitted);
  label->setToolTip(PlainHint(hintAlways || fitted != text ? text : QString()));
}

}  // namespace

QString AttentionText(const SiteReport& site, int maxAgeDays) {
  QStringList reasons;
  if (site.stale) {
    if (site.newestGood) {
      reasons << QStringLiteral("Нет новой копии ") + MoreThanDaysText(maxAgeDays) +
                     QStringLiteral(": последняя ") +
                     QString::fromStdString(DateText(site.newestGood->day) + ", " +
                                            DaysAgoText(site.ageDays));
    } else {
      reasons << QStringLiteral("Резервных копий сайта нет");
    }
  }
  if (site.FailedLastTime()) reasons << FailuresLine(site);
  return reasons.join(QLatin1Char('\n'));
}

QString LatestCopyLine(const SiteReport& site) {
  if (!site.newestGood) return QStringLiteral("Копия: нет");
  return QStringLiteral("Копия: ") +
         QString::fromStdString(DateText(site.newestGood->day) + ", " + DaysAgoText(site.ageDays));
}

QString FailuresLine(const SiteReport& site) {
  return Capitalized(QString::fromStdString(FailuresText(site)));
}

void MarkAtRowEndDelegate::initStyleOption(QStyleOptionViewItem* option,
                                           const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->decorationPosition = QStyleOptionViewItem::Right;
}

void MainWindow::RefreshSiteStatuses() {
  // A long history must not hold the window: the status is read on a thread of its own, and a
  // refresh asked for meanwhile reads again once that one is over.
  if (statusReadUnderWay_) {
    statusRefreshWanted_ = true;
    return;
  }
  statusReadUnderWay_ = true;
  statusRefreshWanted_ = false;
  if (statusReader_.joinable()) statusReader_.join();
  statusReader_ =
      std::jthread([this, folder = programFolder_, sites = listedSites_, today = LocalToday()] {
        std::optional<FolderStatus> read;
        try {
          // The sites the list shows, also when the file failed part-way or has changed since.
          // The age and the copy place the runs are told in keepstow.conf; a file that cannot
          // be read marks by the defaults, and the next run says what is wrong with it.
          RunSettings settings;
          try {
            settings = ReadRunSettings(folder);
          } catch (const SettingsFileError&) {
          }
          const std::optional<std::string> copyPlace =
              settings.copyTo
                  ? std::optional(CopyTarget{settings.rclone, *settings.copyTo}.ShownUtf8())
                  : std::nullopt;
          read = ReadFolderStatus(folder, sites, today,
                                  settings.maxAgeDays.value_or(kDefaultMaxAgeDays), copyPlace);
        } catch (...) {
          // A folder or list that cannot be read leaves the list unmarked: the run, which writes
          // them, says what is wrong.
        }
        // The window waits for this thread before it goes, so it is there to receive the call.
        QMetaObject::invokeMethod(
            this, [this, read = std::move(read)]() mutable { ShowSiteStatuses(std::move(read)); },
            Qt::QueuedConnection);
      });
}

void MainWindow::ShowSiteStatuses(std::optional<FolderStatus> read) {
  statusReadUnderWay_ = false;
  siteStatus_ = read ? std::move(*read) : FolderStatus{};
  // The same during a run, when the group is off, as the rest of it.
  QIcon attention;
  for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected}) {
    attention.addFile(QStringLiteral(":/keepstow/attention.png"), {}, mode);
  }
  for (int row = 0; row < siteList_->count(); ++row) {
    QListWidgetItem* item = siteList_->item(row);
    const SiteReport* site = FindSiteReport(
        siteStatus_,
        Win1251Text::FromListBytes(item->data(Qt::UserRole).toByteArray().toStdString()),
        Win1251Text::FromListBytes(item->data(kLoginRole).toByteArray().toStdString()));
    // Without a history that vouches for them, no site is known to be fine: every one is
    // marked, and the hint says why.
    QString why = site != nullptr && site->NeedsAttention() ? AttentionText(*site) : QString();
    if (site != nullptr && siteStatus_.cannotVouch) {
      why = QStringLiteral("Состояние копий не подтверждено: ") +
            QString::fromStdString(*siteStatus_.cannotVouch) +
            (why.isEmpty() ? QString() : QStringLiteral("\n") + why);
    }
    item->setIcon(why.isEmpty() ? QIcon() : attention);
    item->setToolTip(PlainHint(why));
  }
  TellOfAStoppedRun();
  // Also a site still shown after its entry lost the selection: its lines must not go stale.
  if (const std::optional<ListEntry> shown = ShownEntry()) ShowSiteStatus(*shown);
  if (statusRefreshWanted_) RefreshSiteStatuses();
}

void MainWindow::TellOfAStoppedRun() {
  // Once, when the window opens: a run stopped last time left these sites without a copy.
  if (std::exchange(stoppedRunTold_, true)) return;
  QStringList notSaved;
  for (const SiteReport& site : siteStatus_.sites) {
    if (site.FailedLastTime() && site.lastFailure == kStoppedBeforeTheSite) {
      notSaved << FromWin1251(site.site.Name());
    }
  }
  if (notSaved.isEmpty()) return;
  AppendLog(ToWin1251ForDisplay(
                QStringLiteral("Прошлое скачивание было остановлено, не скачаны сайты: ") +
                notSaved.join(QStringLiteral(", ")))
                .Bytes());
}

void MainWindow::ShowSiteStatus(const ListEntry& listed) {
  const SiteReport* site = FindSiteReport(siteStatus_, listed.address, listed.login);
  if (site == nullptr) {
    siteLatestCopyLabel_->clear();
    siteLatestCopyLabel_->setToolTip({});
    siteFailureLabel_->clear();
    siteFailureLabel_->setToolTip({});
    return;
  }
  SetFittedText(siteLatestCopyLabel_, LatestCopyLine(*site));
  const QString failures = FailuresLine(*site);
  // The panel's message is often long: the hint always holds it whole.
  SetFittedText(siteFailureLabel_, failures, true);
}

}  // namespace keepstow
