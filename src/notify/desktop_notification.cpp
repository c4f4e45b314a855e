#include "notify/desktop_notification.h"

#include <QtGlobal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace keepstow {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// Enough to say which sites need a look without filling the screen.
constexpr std::size_t kMostNamesShown = 5;

enum Urgency : uchar { kNormal = 1, kCritical = 2 };

// A connection of the notice's own, closed once the notice is sent, rather than the shared one
// that stays open until the program's end.
class OwnSessionBus {
 public:
  OwnSessionBus() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName)) {}
  ~OwnSessionBus() {
    // Closed only once no object refers to it any more.
    bus_.reset();
    QDBusConnection::disconnectFromBus(kName);
  }
  OwnSessionBus(const OwnSessionBus&) = delete;
  OwnSessionBus& operator=(const OwnSessionBus&) = delete;

  QDBusConnection& Get() { return *bus_; }

 private:
  static constexpr char kName[] = "keepstow-notification";
  std::optional<QDBusConnection> bus_;
};

QDBusMessage Call(QDBusConnection& bus, const QString& method, const QVariantList& arguments,
                  std::chrono::milliseconds timeLimit) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  // A service that is only installed, not running, is not started for us: one that hangs on
  // start would hold a cron job for the bus's own time-out.
  call.setAutoStartService(false);
  call.setArguments(arguments);
  return bus.call(call, QDBus::Block, static_cast<int>(timeLimit.count()));
}

// A service that reads markup in the body would take "<" or "&" in a message as markup.
QString BodyFor(const QStringList& capabilities, const std::string& body) {
  const QString text = QString::fromStdString(body).trimmed();
  return capabilities.contains("body-markup") ? text.toHtmlEscaped() : text;
}

}  // namespace

void ShowDesktopNotification(const RunEndNotice& notice, std::chrono::milliseconds callTimeLimit) {
  // No session bus known (none was found where a cron job looks for it): nothing to tell, and
  // no D-Bus thread started for it.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
  try {
    // Qt's table of registered types must be made before its D-Bus thread starts, so that it
    // is torn down after that thread at exit: a message the thread hands on while the program
    // ends would otherwise meet a table that is gone ("invalid type" on standard error).
    QMetaType::fromType<QDBusObjectPath>().id();
    OwnSessionBus bus;
    if (!bus.Get().isConnected()) return;
    const QDBusMessage capabilities = Call(bus.Get(), "GetCapabilities", {}, callTimeLimit);
    if (capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty()) {
      return;
    }
    const NoticeText text = NoticeTextOf(notice, kMostNamesShown);
    QVariantMap hints;
    hints.insert("urgency",
                 QVariant::fromValue<uchar>(notice.failed.empty() ? kNormal : kCritical));
    // Lets the desktop group the notice with the program's own entry and icon.
    hints.insert("desktop-entry", QString("keepstow"));
    Call(bus.Get(), "Notify",
         {QString("Keepstow"), 0u, QString("keepstow"), QString::fromStdString(text.summary),
          BodyFor(capabilities.arguments().first().toStringList(), text.body), QStringList(), hints,
          -1},
         callTimeLimit);
  } catch (...) {
    // A word that cannot be sent is no reason to fail the run that wanted to send it.
  }
}

}  // namespace keepstow
