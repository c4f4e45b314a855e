/*
 * Reads runs from a folder's history and shows them in a modal table whose contents can be copied
 * as text. ShowHistoryBox first collects every row as strings, through RunCells for one chosen
 * site or LastRunOf for each listed site with an address, and only then builds the dialog. An
 * error while reading therefore leaves the function before a window appears. The copy button reads
 * the filled table back through TableText, so the clipboard gets what the table shows.
 */
#include "app/window/history_box.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/common/application_title.h"
#include "app/common/progress_text.h"
#include "app/window/screen_room.h"
#include "base/calendar_day.h"
#include "base/win1251.h"
#include "history/history_reader.h"
#include "sitelist/win1251.h"
#include "status/site_status_text.h"

namespace keepstow {

namespace {

constexpr int kLeastWidth = 480;
constexpr int kHeight = 360;

// A failure leaves the switch and shares the final return, so a value outside the enumerators also
// reads as an error.
QString OutcomeText(history::Outcome outcome) {
  switch (outcome) {
    case history::Outcome::kSaved: return QStringLiteral("сохранён");
    case history::Outcome::kAlreadyThere: return QStringLiteral("уже был");
    case history::Outcome::kFailed: break;
  }
  return QStringLiteral("ошибка");
}

// One run of one site as the table shows it, from the date on.
QStringList RunCells(const history::SiteRun& run) {
  // The count is taken as seconds, and the result is in local time, so the time cell agrees with
  // the day cell that LocalDay gives.
  const QDateTime start = QDateTime::fromSecsSinceEpoch(run.start.time_since_epoch().count());
  QString message = QString::fromStdString(run.message);
  // The warning goes on a line of its own under the message. With no message it stands alone,
  // without an empty line above it.
  if (!run.warning.empty()) {
    if (!message.isEmpty()) message += QLatin1Char('\n');
    message += QString::fromStdString(run.warning);
  }
  // The order must match the headers in ShowHistoryBox. An absent size or number of tries gives an
  // empty cell, while a recorded zero is still shown.
  return {QString::fromStdString(DateText(LocalDay(run.start))),
          start.toString(QStringLiteral("HH:mm:ss")),
          OutcomeText(run.outcome),
          run.size ? QString::fromStdString(SizeText(*run.size)) : QString(),
          run.tries ? QString::number(*run.tries) : QString(),
          message,
          QString::fromStdString(run.sha256Hex)};
}

// Runs come newest first, so the callback keeps the first one and returns false to end the
// reading. A site with no runs gives nullopt.
std::optional<history::SiteRun> LastRunOf(history::HistoryReader& reader, const ListedSite& site) {
  std::optional<history::SiteRun> last;
  // The site list holds Windows-1251 text, while the history is looked up by address and login in
  // UTF-8.
  reader.ForEachRunOf({Utf8FromWin1251(site.record.address), Utf8FromWin1251(site.record.login)},
                      [&last](const history::SiteRun& run) {
                        last = run;
                        return false;
                      });
  return last;
}

// The table as text: a line per row, cells split by tabs, the headers first.
QString TableText(const QTableWidget& table) {
  QStringList lines;
  QStringList headers;
  for (int column = 0; column < table.columnCount(); ++column)
    headers << table.horizontalHeaderItem(column)->text();
  lines << headers.join(QLatin1Char('\t'));
  for (int row = 0; row < table.rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < table.columnCount(); ++column) {
      const QTableWidgetItem* item = table.item(row, column);
      // A message and its warning may take two lines in a cell; a space in place of the break
      // keeps the run on one line of text. Cells never filled give empty strings, so every line
      // has as many tabs as the header line.
      cells << (item != nullptr ? item->text().replace(QLatin1Char('\n'), QLatin1Char(' '))
                                : QString());
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

void ShowHistoryBox(QWidget* owner, const std::string& folder, const std::vector<ListedSite>& sites,
                    const ListedSite* selected) {
  QStringList headers{QStringLiteral("Дата"),    QStringLiteral("Время"),
                      QStringLiteral("Итог"),    QStringLiteral("Размер"),
                      QStringLiteral("Попыток"), QStringLiteral("Сообщение"),
                      QStringLiteral("SHA-256")};
  std::vector<QStringList> rows;
  history::HistoryReader reader(folder);
  if (selected != nullptr) {
    // Without a history the table keeps its headers and has no rows.
    if (reader.Exists()) {
      reader.ForEachRunOf(
          {Utf8FromWin1251(selected->record.address), Utf8FromWin1251(selected->record.login)},
          [&rows](const history::SiteRun& run) {
            rows.push_back(RunCells(run));
            return true;
          });
    }
  } else {
    // The extra first column must be matched by the name put before each row's cells below, making
    // eight columns in place of seven.
    headers.prepend(QStringLiteral("Сайт"));
    for (const ListedSite& site : sites) {
      if (!site.HasAddress()) continue;
      const std::optional<history::SiteRun> last =
          reader.Exists() ? LastRunOf(reader, site) : std::nullopt;
      // A site without a run gets a short row: its name and this text fill two of the eight
      // columns, and the other six have no items.
      QStringList cells = last ? RunCells(*last) : QStringList{QStringLiteral("не запускался")};
      cells.prepend(FromWin1251(site.Name()));
      rows.push_back(cells);
    }
  }

  QDialog box(owner);
  box.setObjectName(QStringLiteral("HistoryBox"));
  box.setWindowTitle(QStringLiteral("История") +
                     (selected != nullptr ? QStringLiteral(": ") + FromWin1251(selected->Name())
                                          : QStringLiteral(": последние запуски сайтов")));
  auto* column = new QVBoxLayout(&box);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* table = new QTableWidget(&box);  // NOLINT(cppcoreguidelines-owning-memory)
  table->setObjectName(QStringLiteral("historyTable"));
  // The columns must exist before their labels are set, and the rows before their items, because
  // the table does not grow by itself.
  table->setColumnCount(static_cast<int>(headers.size()));
  table->setHorizontalHeaderLabels(headers);
  table->setRowCount(static_cast<int>(rows.size()));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    // Bounded by the row's own length, since the row of a site that never ran is shorter than the
    // header.
    for (int cell = 0; cell < static_cast<int>(rows[row].size()); ++cell) {
      // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the table owns its items
      table->setItem(row, cell, new QTableWidgetItem(rows[row][cell]));
    }
  }
  // Done once the cells are filled, as the widths found here also decide the width of the box
  // below.
  table->resizeColumnsToContents();
  column->addWidget(table, 1);

  auto* buttons = new QDialogButtonBox(&box);  // NOLINT(cppcoreguidelines-owning-memory)
  // The action role does not emit accepted, so the box stays open after copying.
  QPushButton* copy =
      buttons->addButton(QStringLiteral("Копировать"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("copyButton"));
  // Keeps Enter on the close button even when the focus has been on this one.
  copy->setAutoDefault(false);
  QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::AcceptRole);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setDefault(true);
  QObject::connect(copy, &QPushButton::clicked, &box,
                   [table] { QGuiApplication::clipboard()->setText(TableText(*table)); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  column->addWidget(buttons);
  // Wide enough for every column where the screen allows, the digest included.
  const QRect room = ScreenRoom(&box);
  // Room for the vertical scroll bar is counted even if it is not showing. With columns of 900 in
  // total, a frame of 1 and a bar of 17, this gives 900 + 2 + 17 = 919.
  const int tableWidth = table->horizontalHeader()->length() + 2 * table->frameWidth() +
                         table->verticalScrollBar()->sizeHint().width();
  const QMargins margins = column->contentsMargins();
  box.resize(std::clamp(tableWidth + margins.left() + margins.right(), kLeastWidth, room.width()),
             std::min(kHeight, room.height()));
  // Returns when the box is closed. Events are still handled meanwhile, but the rows were read
  // beforehand and do not follow later runs.
  box.exec();
}

}  // namespace keepstow
