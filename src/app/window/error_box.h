#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "app/common/failure_message.h"

namespace keepstow {

// The one error box of the program: modal, error icon, one OK button, titled with the
// application title of this moment. The message is shown as plain text.
void ShowErrorBox(const QString& message);

// Every handler of the window runs through this, so that no exception reaches Qt's own code
// and every failure is shown the same way; the program then goes on with the next event.
template <typename Handler>
void RunGuarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    try {
      ShowErrorBox(CurrentExceptionMessage());
    } catch (...) {
      // Nothing left to show it with; the event loop goes on.
    }
  }
}

}  // namespace keepstow
