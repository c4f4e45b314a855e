#include "sitelist/secret_item_label.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <optional>

namespace keepstow {

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// The reply to one call, or nothing when the call failed or the time is up. The bus gives up
// on the call by itself at the deadline, so nothing is left waiting on this frame.
std::optional<QDBusMessage> Call(const QDBusMessage& call, const QDeadlineTimer& deadline) {
  const qint64 remaining = deadline.remainingTime();
  if (remaining <= 0) return std::nullopt;
  QDBusPendingCallWatcher watcher(
      QDBusConnection::sessionBus().asyncCall(call, static_cast<int>(remaining)));
  if (!watcher.isFinished()) {
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  const QDBusMessage reply = watcher.reply();
  if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  return reply;
}

// The items with all of attributes: unlocked ones first, locked ones second.
std::optional<QDBusMessage> SearchItems(const QMap<QString, QString>& attributes,
                                        const QDeadlineTimer& deadline) {
  if (!QDBusConnection::sessionBus().isConnected()) return std::nullopt;
  static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
  static_cast<void>(registered);
  QDBusMessage search = QDBusMessage::createMethodCall(
      kSecretService, QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  search << QVariant::fromValue(attributes);
  std::optional<QDBusMessage> found = Call(search, deadline);
  if (!found || found->arguments().size() < 2) return std::nullopt;
  return found;
}

}  // namespace

bool SecretItemLocked(const QMap<QString, QString>& attributes,
                      std::chrono::milliseconds timeLimit) {
  const std::optional<QDBusMessage> found = SearchItems(attributes, QDeadlineTimer(timeLimit));
  return found && !qdbus_cast<QList<QDBusObjectPath>>(found->arguments().at(1)).isEmpty();
}

void LabelSecretItems(const QMap<QString, QString>& attributes, const QString& label,
                      std::chrono::milliseconds timeLimit) {
  const QDeadlineTimer deadline(timeLimit);
  const std::optional<QDBusMessage> found = SearchItems(attributes, deadline);
  if (!found) return;
  // The first list holds the unlocked items; a locked one cannot be renamed without asking.
  const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found->arguments().at(0));
  for (const QDBusObjectPath& item : unlocked) {
    QDBusMessage set = QDBusMessage::createMethodCall(
        kSecretService, item.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Set"));
    set << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label")
        << QVariant::fromValue(QDBusVariant(label));
    if (!Call(set, deadline)) return;
  }
}

}  // namespace keepstow
