/*
 * Gives the whole application Qt's built-in Windows style through a proxy that overrides a single
 * style hint, the delay before a tooltip opens.
 */
#include "app/classic_look.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace keepstow {

namespace {

class ClassicStyle : public QProxyStyle {
 public:
  ClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // In milliseconds; every other hint must go on to the base class to keep the Windows style's
    // answer.
    if (hint == SH_ToolTip_WakeUpDelay) return 500;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void UseClassicLook() {
  // The application takes ownership of the style.
  QApplication::setStyle(new ClassicStyle);  // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace keepstow
