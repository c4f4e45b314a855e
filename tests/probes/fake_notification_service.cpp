// A desktop's notification service, faked: owns org.freedesktop.Notifications on the session
// bus it is given and writes each notification it is sent to the file named by its argument,
// one "field=value" line each (line ends inside a value as "\n"), then a blank line. Prints
// "ready" once it owns the name; runs until it is killed.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QVariantMap>
#include <cstdio>

namespace {

// Backslashes are doubled first; in the other order, the backslash written for a line end would be
// doubled too. A real line end becomes \n, while a typed backslash and n become \\n, so the two
// stay distinct.
QString OnOneLine(QString text) {
  return text.replace('\\', "\\\\").replace('\n', "\\n");
}

class FakeNotifications : public QDBusVirtualObject {
 public:
  explicit FakeNotifications(QString recordPath) : recordPath_(std::move(recordPath)) {}

  // The Notify arguments listed here have to agree with the signature "susssasa{sv}i" tested in
  // handleMessage.
  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.Notifications\">"
           "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
           "<method name=\"Notify\"><arg type=\"s\"/><arg type=\"u\"/><arg type=\"s\"/>"
           "<arg type=\"s\"/><arg type=\"s\"/><arg type=\"as\"/><arg type=\"a{sv}\"/>"
           "<arg type=\"i\"/><arg type=\"u\" direction=\"out\"/></method></interface>";
  }

  // False leaves a message for another interface to Qt. True means it was answered here, even if
  // with an error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.Notifications") return false;
    if (message.member() == "GetCapabilities" && message.signature().isEmpty()) {
      connection.send(message.createReply(QVariant(QStringList{"body", "actions"})));
    } else if (message.member() == "Notify" && message.signature() == "susssasa{sv}i") {
      // Recorded before the reply is sent, so a sender that has its answer can already read the
      // record. The signature test above guarantees the eight arguments that Record indexes.
      Record(message.arguments());
      // Incremented first, so the ids start at 1. A notification that replaces an earlier one gets
      // a new id too.
      connection.send(message.createReply(QVariant::fromValue(++lastId_)));
    } else {
      connection.send(message.createErrorReply(QDBusError::InvalidArgs, message.signature()));
    }
    return true;
  }

 private:
  void Record(const QVariantList& args) {
    QString text = "app_name=" + args[0].toString() + "\nreplaces_id=" + args[1].toString() +
                   "\napp_icon=" + args[2].toString() +
                   "\nsummary=" + OnOneLine(args[3].toString()) +
                   "\nbody=" + OnOneLine(args[4].toString()) +
                   "\nactions=" + args[5].toStringList().join(",") + "\n";
    // The a{sv} argument arrives as a QDBusArgument still to be unpacked, which qdbus_cast does.
    // The map is sorted by key, so the order of the hint lines does not depend on the sender.
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    for (auto hint = hints.begin(); hint != hints.end(); ++hint) {
      const QVariant& value = hint.value();
      // Non-string hints are written as integers, a true boolean as 1. The type name goes in
      // front, so a byte of 1 reads "uchar:1" and differs from an int of 1.
      const QString shown = value.metaType() == QMetaType::fromType<QString>()
                                ? value.toString()
                                : QString::number(value.toLongLong());
      text += "hint " + hint.key() + "=" + value.metaType().name() + ":" + shown + "\n";
    }
    text += "expire_timeout=" + args[7].toString() + "\n\n";
    QFile file(recordPath_);
    if (file.open(QIODevice::Append)) file.write(text.toUtf8());
  }

  QString recordPath_;
  uint lastId_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) return 2;
  FakeNotifications service{QString::fromLocal8Bit(argv[1])};
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object is registered before the name, so a client that sees the name owned finds the
  // object there.
  if (!bus.registerVirtualObject("/org/freedesktop/Notifications", &service) ||
      !bus.registerService("org.freedesktop.Notifications")) {
    std::fprintf(stderr, "cannot serve: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  std::puts("ready");
  // Output to a pipe is buffered; without the flush, a parent waiting for "ready" would not see it
  // while the event loop runs.
  std::fflush(stdout);
  return application.exec();
}
