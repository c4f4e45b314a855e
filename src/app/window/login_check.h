#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "folder/listed_site.h"
#include "panel/control_panel_session.h"

namespace keepstow {

// What a check of a site's login came to.
struct LoginCheckResult {
  bool plainPassword = false;          // the password went out unencrypted: no TLS to offer
  std::optional<std::string> failure;  // why the panel could not be signed in to (Windows-1251)
};

// Signs in to one site as a run does (HTTPS first for a bare host) and downloads nothing; the
// login counts as accepted when the panel opened a session (set its cookie). On a thread of its
// own so that the window answers while the panel waits. done is called on the
// window's thread; a check dropped before it ends is broken off and says nothing.
class LoginCheck {
 public:
  LoginCheck(QObject* window, SessionSettings session, ListedSite site, Win1251Text password,
             std::function<void(const LoginCheckResult&)> done);
  ~LoginCheck();  // breaks the check off and waits for its thread
  LoginCheck(const LoginCheck&) = delete;
  LoginCheck& operator=(const LoginCheck&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace keepstow
