#include "app/window/login_check.h"

#include <QMetaObject>
#include <utility>

#include "base/errors.h"
#include "base/win1251.h"

namespace keepstow {

LoginCheck::LoginCheck(QObject* window, SessionSettings session, ListedSite site,
                       Win1251Text password, std::function<void(const LoginCheckResult&)> done)
    : thread_([window, session = std::move(session), site = std::move(site),
               password = std::move(password), done = std::move(done)](std::stop_token stop) {
        LoginCheckResult result;
        try {
          SessionSettings settings = session;
          settings.stop = stop;
          ControlPanelSession panel(settings);
          panel.OnPlainPassword = [&result] { result.plainPassword = true; };
          panel.SignIn(*site.address, site.record.login, password);
          panel.Disconnect();
          // A panel opens a session for a login it accepts: its cookie. Asking for the archive
          // would tell more, but may keep the panel packing a big site for minutes.
          if (panel.Cookies().Cookies().empty()) {
            result.failure =
                Win1251FromUtf8("панель не приняла логин и пароль: сессия не открыта").Bytes();
          }
        } catch (...) {
          result.failure = ExceptionMessage(std::current_exception());
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            window, [done, result] { done(result); }, Qt::QueuedConnection);
      }) {}

LoginCheck::~LoginCheck() {
  thread_.request_stop();
  thread_.join();
}

}  // namespace keepstow
