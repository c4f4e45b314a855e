#pragma once

#include <QWidget>

namespace keepstow {

// A tool bar strip: buttons at fixed places and a single line along its bottom edge.
class ToolStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace keepstow
