#include "notify/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace keepstow {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// Enough to say which sites need a look without filling the screen.
constexpr std::size_t kMostNamesShown = 5;

enum Urgency : uchar { kNormal = 1, kCritical = 2 };

QDBusMessage Call(const QString& method, const QVariantList& arguments,
                  std::chrono::milliseconds timeLimit) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  // A service that is only installed, not running, is not started for us: one that hangs on
  // start would hold a cron job for the bus's own time-out.
  call.setAutoStartService(false);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block,
                                            static_cast<int>(timeLimit.count()));
}

// A service that reads markup in the body would take "<" or "&" in a message as markup.
QString BodyFor(const QStringList& capabilities, const std::string& body) {
  const QString text = QString::fromStdString(body).trimmed();
  return capabilities.contains("body-markup") ? text.toHtmlEscaped() : text;
}

}  // namespace

void ShowDesktopNotification(const RunEndNotice& notice, std::chrono::milliseconds callTimeLimit) {
  try {
    if (!QDBusConnection::sessionBus().isConnected()) return;
    const QDBusMessage capabilities = Call("GetCapabilities", {}, callTimeLimit);
    if (capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty()) {
      return;
    }
    const NoticeText text = NoticeTextOf(notice, kMostNamesShown);
    QVariantMap hints;
    hints.insert("urgency",
                 QVariant::fromValue<uchar>(notice.failed.empty() ? kNormal : kCritical));
    // Lets the desktop group the notice with the program's own entry and icon.
    hints.insert("desktop-entry", QString("keepstow"));
    Call("Notify",
         {QString("Keepstow"), 0u, QString("keepstow"), QString::fromStdString(text.summary),
          BodyFor(capabilities.arguments().first().toStringList(), text.body), QStringList(), hints,
          -1},
         callTimeLimit);
  } catch (...) {
    // A word that cannot be sent is no reason to fail the run that wanted to send it.
  }
}

}  // namespace keepstow
