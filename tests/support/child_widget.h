#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace keepstow::testing {

// A widget of the window by its object name, as tests reach them; a name the window does not
// have is a fault of the test or the window, not a null pointer to crash on.
template <typename Widget>
Widget* Child(const QObject& window, const char* name) {
  Widget* child = window.findChild<Widget*>(QString::fromLatin1(name));
  if (child == nullptr) throw std::logic_error(std::string("no widget named ") + name);
  return child;
}

}  // namespace keepstow::testing
