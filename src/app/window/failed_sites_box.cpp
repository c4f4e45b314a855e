/*
 * Reports the failures of a finished run in one modal box. A single failure goes to ShowErrorBox;
 * otherwise a dialog is built on the stack with a summary, a scrolling list and two buttons, using
 * the texts of failed_sites_text. The dialog is filled first and measured last, because its height
 * depends on the list's content.
 */
#include "app/window/failed_sites_box.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/application_title.h"
#include "app/window/error_box.h"
#include "app/window/failed_sites_text.h"
#include "app/window/screen_room.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr int kBoxWidth = 520;

// Children are owned by their Qt parent, which deletes them with itself.
template <typename Widget, typename... Args>
Widget* MakeChild(QWidget* parent, const char* name, Args&&... args) {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  auto* child = new Widget(std::forward<Args>(args)..., parent);
  child->setObjectName(QLatin1String(name));
  return child;
}

}  // namespace

void ShowFailedSitesBox(QWidget* owner, const std::vector<FailedSite>& failures) {
  if (failures.size() == 1) {
    ShowErrorBox(FromWin1251(failures.front().message));
    return;
  }
  // The box lives on the stack and is the parent of its widgets, so they all go when the function
  // returns.
  QDialog box(owner != nullptr ? owner : QApplication::activeWindow());
  box.setObjectName(QStringLiteral("FailedSitesBox"));
  box.setWindowTitle(ApplicationTitle());
  box.setWindowModality(Qt::ApplicationModal);

  auto* column = new QVBoxLayout(&box);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* top = new QHBoxLayout;           // NOLINT(cppcoreguidelines-owning-memory)
  column->addLayout(top);
  auto* icon = MakeChild<QLabel>(&box, "icon");
  const int iconSize = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
  icon->setPixmap(box.style()
                      ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &box)
                      .pixmap(iconSize, iconSize));
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* summary = MakeChild<QLabel>(&box, "summary");
  summary->setTextFormat(Qt::PlainText);
  summary->setText(FailedSitesSummary(failures));
  top->addWidget(summary, 1);

  // A panel's message may hold markup: shown as the log shows it, as plain text.
  auto* list = MakeChild<QPlainTextEdit>(&box, "failedSites");
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  list->setPlainText(FailedSiteLines(failures).join(QStringLiteral("\n\n")));
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Keeps at least three lines of the list visible when the height is limited.
  list->setMinimumHeight(list->fontMetrics().lineSpacing() * 3);
  column->addWidget(list, 1);

  auto* buttons = MakeChild<QDialogButtonBox>(&box, "buttons");
  // ActionRole does not accept the dialog, so copying leaves the box open.
  QPushButton* copy =
      buttons->addButton(QStringLiteral("Копировать"), QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("copyButton"));
  // Enter closes the box also once the text has been copied.
  copy->setAutoDefault(false);
  QPushButton* ok = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  // The lambda holds failures by reference. That is valid because exec() keeps this function, and
  // so the caller's vector, in place while the button can be clicked.
  QObject::connect(copy, &QPushButton::clicked, &box, [&failures] {
    QGuiApplication::clipboard()->setText(FailedSitesText(failures));
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  column->addWidget(buttons);

  // As tall as the list needs, up to the screen's free height less the frame.
  const int highest = ScreenRoom(&box).height();
  // A QPlainTextEdit document gives its height in lines, not pixels. With 25 lines, a line spacing
  // of 13 and a frame of 1 this is 26 * 13 + 2 + 8 = 348.
  const int listHeight =
      static_cast<int>(list->document()->size().height() + 1) * list->fontMetrics().lineSpacing() +
      2 * list->frameWidth() + 8;
  // Swaps the list's own height hint for the height its text needs; the rest of the box keeps its
  // hint. With hints of 270 and 192 and a list height of 348, the box wants 426.
  const int wanted = box.sizeHint().height() - list->sizeHint().height() + listHeight;
  box.setMaximumHeight(highest);
  box.resize(kBoxWidth, std::min(wanted, highest));
  ok->setFocus();
  box.exec();
}

}  // namespace keepstow
