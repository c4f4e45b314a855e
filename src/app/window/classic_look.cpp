#include "app/window/classic_look.h"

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
    if (hint == SH_ToolTip_WakeUpDelay) return 500;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  // Disabled text is drawn etched, unless its palette gives the disabled state the look of the
  // enabled one (the site group during a run): then it is drawn as enabled text.
  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                    bool enabled, const QString& text,
                    QPalette::ColorRole textRole) const override {
    const bool plain = enabled || LooksEnabledWhenDisabled(palette);
    QProxyStyle::drawItemText(painter, rect, flags, palette, plain, text, textRole);
  }

 private:
  static bool LooksEnabledWhenDisabled(const QPalette& palette) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto colorRole = static_cast<QPalette::ColorRole>(role);
      if (palette.brush(QPalette::Disabled, colorRole) !=
          palette.brush(QPalette::Active, colorRole))
        return false;
    }
    return true;
  }
};

}  // namespace

void UseClassicLook() {
  // The application takes ownership of the style.
  QApplication::setStyle(new ClassicStyle);  // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace keepstow
