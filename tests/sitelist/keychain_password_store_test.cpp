/*
 * Runs KeychainPasswordStore against a live Secret Service and checks results from two sides:
 * through the store's own lookups, and over D-Bus as a keyring manager would see the entries. The
 * fixture's tests share one keyring that outlives each of them, so each works on addresses of its
 * own and ends by forgetting what it stored. Situations that need a different environment or a
 * risky late answer run in a separate probe program, judged by its exit code and output.
 */
#include "sitelist/keychain_password_store.h"

#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "base/errors.h"
#include "sitelist/win1251.h"
#include "support/qt_text_print.h"
#include "support/win1251_literals.h"

namespace keepstow {
namespace {

using testing::W;

// One property of an object of the Secret Service, read as a keyring manager reads it.
QVariant SecretProperty(const QString& path, const QString& interface, const QString& name) {
  // Goes over D-Bus directly instead of through QKeychain, so the entries are checked
  // independently of the code that wrote them.
  QDBusMessage get = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), path,
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << interface << name;
  const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
  // A failed call is recorded and yields an invalid QVariant, which the caller's casts turn into
  // an empty list or label; the test then goes on to its own comparison.
  if (reply.type() != QDBusMessage::ReplyMessage) {
    ADD_FAILURE() << reply.errorMessage().toStdString();
    return {};
  }
  // Properties.Get wraps its result in a variant, hence the unwrapping. A container inside is
  // still a raw QDBusArgument, which is why the caller uses qdbus_cast for lists and maps.
  return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// The labels of the entries in the default keyring that hold `key` as one of their attributes,
// whatever the attribute is called.
QStringList LabelsOfEntriesFor(const QString& key) {
  // The alias leads to whichever collection is the default, so this helper does not depend on that
  // collection's name.
  const QString collection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
  const QString item = QStringLiteral("org.freedesktop.Secret.Item");
  QStringList labels;
  const auto paths = qdbus_cast<QList<QDBusObjectPath>>(SecretProperty(
      collection, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items")));
  for (const QDBusObjectPath& path : paths) {
    const auto attributes = qdbus_cast<QMap<QString, QString>>(
        SecretProperty(path.path(), item, QStringLiteral("Attributes")));
    // Compares whole strings: a search for `old.example` does not match a longer key that merely
    // includes it. The test of moved entries relies on this.
    if (attributes.values().contains(key)) {
      labels << SecretProperty(path.path(), item, QStringLiteral("Label")).toString();
    }
  }
  return labels;
}

// These run against the Secret Service that scripts/with-test-session starts.
class KeychainStore : public ::testing::Test {
 protected:
  // QtDBus and QEventLoop need a QCoreApplication, so one is made unless the process already has
  // it. Its argc and argv are static because QCoreApplication keeps referring to them for as long
  // as it lives.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "sitelist_tests";
      static char* argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
    }
  }
  KeychainPasswordStore store;
};

// The key comes from the store's own EntryKey, so the tests do not repeat its format.
QStringList LabelsOf(const Win1251Text& url, const Win1251Text& login) {
  return LabelsOfEntriesFor(KeychainPasswordStore::EntryKey(url, login));
}

// An entry as earlier versions wrote it: keyed by the address alone.
void StoreUnderTheAddressAlone(const Win1251Text& url, const Win1251Text& password) {
  QKeychain::WritePasswordJob job(QString::fromLatin1(KeychainPasswordStore::kServiceName));
  // The job lives on the stack, while QKeychain jobs by default delete themselves once finished;
  // without this line that would be a delete of a stack object.
  job.setAutoDelete(false);
  job.setKey(FromWin1251(url));
  job.setTextData(FromWin1251(password));
  QEventLoop loop;
  // Connected before the start so that the finishing signal cannot be missed; the loop then waits
  // for it, and the job's error is meaningful only afterwards.
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  loop.exec();
  // A failed ASSERT returns from this helper alone; the calling test carries on with the failure
  // recorded.
  ASSERT_EQ(job.error(), QKeychain::NoError) << job.errorString().toStdString();
}

TEST_F(KeychainStore, PasswordsRoundTripExactlyUnderOneNamedEntryPerAccount) {
  const Win1251Text url = Win1251FromUtf8("сайт.рф");
  const Win1251Text admin = Win1251FromUtf8("админ");
  // Spaces at either end and more than the list's column holds: kept as typed.
  const Win1251Text password = Win1251FromUtf8("  Пароль ё&=+% #1 " + std::string(200, 'x') + " ");
  store.StoreSitePassword(url, admin, password);
  EXPECT_EQ(store.LookupSitePassword(url, admin), password);
  // Comparing the whole list checks two things at once: the label's text, and that the account has
  // exactly one entry.
  EXPECT_EQ(LabelsOf(url, admin), QStringList{"Keepstow: сайт.рф, логин админ"});

  // Another account on the same address is another entry; replacing one leaves the other.
  store.StoreSitePassword(url, W("admin"), W("second"));
  // Storing again under the same key has to overwrite. If it added an entry, the label list for
  // `admin` below would hold two items.
  store.StoreSitePassword(url, W("admin"), W("replaced"));
  EXPECT_EQ(store.LookupSitePassword(url, W("admin")), W("replaced"));
  EXPECT_EQ(store.LookupSitePassword(url, admin), password);
  EXPECT_EQ(LabelsOf(url, W("admin")), QStringList{"Keepstow: сайт.рф, логин admin"});
  EXPECT_EQ(LabelsOf(url, admin), QStringList{"Keepstow: сайт.рф, логин админ"});

  store.ForgetSitePassword(url, admin);
  // A missing password is reported as `nullopt`, which keeps it apart from the failures that are
  // thrown.
  EXPECT_EQ(store.LookupSitePassword(url, admin), std::nullopt);
  EXPECT_EQ(LabelsOf(url, admin), QStringList{});
  EXPECT_EQ(store.LookupSitePassword(url, W("admin")), W("replaced"));
  EXPECT_NO_THROW(store.ForgetSitePassword(url, admin)) << "forgetting nothing is no error";
  store.ForgetSitePassword(url, W("admin"));
}

TEST_F(KeychainStore, AnEntryUnderTheAddressAloneIsFoundAndMovedToTheAccount) {
  StoreUnderTheAddressAlone(W("old.example"), W("from before"));
  // This lookup also writes: with nothing stored for the account, it falls back to the entry under
  // the address alone and moves that entry to the login that asked.
  EXPECT_EQ(store.LookupSitePassword(W("old.example"), W("admin")), W("from before"));
  EXPECT_EQ(LabelsOfEntriesFor("old.example"), QStringList{}) << "the old entry is gone";
  EXPECT_EQ(LabelsOf(W("old.example"), W("admin")),
            QStringList{"Keepstow: old.example, логин admin"});
  // Now answered from the account's own entry, since the old one is gone.
  EXPECT_EQ(store.LookupSitePassword(W("old.example"), W("admin")), W("from before"));
  // The first login to ask has claimed the old password. Another login on the same address must
  // get nothing, or it would be handed the password of a different account.
  EXPECT_EQ(store.LookupSitePassword(W("old.example"), W("other")), std::nullopt);
  store.ForgetSitePassword(W("old.example"), W("admin"));
}

TEST_F(KeychainStore, EmptyAddressAndLoginAreAnEntryLikeAnyOther) {
  store.StoreSitePassword(W(""), W(""), W("for-the-blank-site"));
  EXPECT_EQ(store.LookupSitePassword(W(""), W("")), W("for-the-blank-site"));
  EXPECT_EQ(LabelsOf(W(""), W("")), QStringList{"Keepstow: "})
      << "a blank login is left out of the name";
  // The blank entry belongs to the blank address; it must not serve as a fallback for a site that
  // has no password.
  EXPECT_EQ(store.LookupSitePassword(W("c.example"), W("")), std::nullopt);
  store.ForgetSitePassword(W(""), W(""));
}

// A secret as the Secret Service passes it: session, parameters, value, content type.
struct PlainSecret {
  // Has to be a session opened on this same connection, such as the one OpenSession returned.
  QDBusObjectPath session;
  // For values the session's algorithm needs to decode the secret; `plain` needs none, so it stays
  // empty.
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

// The Secret Service expects one structure of signature (oayays). The fields must go in this
// order, and without the begin and end calls they would be sent as four separate arguments.
QDBusArgument& operator<<(QDBusArgument& argument, const PlainSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

// Reads the fields in the order they are written above. qDBusRegisterMetaType requires both
// operators, although LockedKeyring just sends secrets.
const QDBusArgument& operator>>(const QDBusArgument& argument, PlainSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

// Blocks until the reply arrives and hands it back unchecked. An error also comes as a reply, not
// as an exception, so callers must look at its type before reading arguments.
QDBusMessage KeyringCall(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                     path, interface, method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call);
}

// Locks the test session's keyring, as it is while nobody is logged in, and unlocks it again
// with the session's own password (scripts/with-test-session) for the tests after this one.
class LockedKeyring {
 public:
  LockedKeyring() {
    const QDBusMessage reply =
        KeyringCall(QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                    {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollection)})});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  ~LockedKeyring() {
    // Must come before the call that carries the secret: QtDBus cannot marshal a custom type
    // inside a QVariant until it is registered.
    qDBusRegisterMetaType<PlainSecret>();
    const QDBusMessage opened =
        KeyringCall(QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                    {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    // Fatal assertions cannot be used in a destructor, so the failure is added and the function
    // left by hand; going on would read a session path from an error reply.
    if (opened.type() != QDBusMessage::ReplyMessage) {
      ADD_FAILURE() << opened.errorMessage().toStdString();
      return;
    }
    // OpenSession returns the algorithm's output first and the session's path second, hence
    // `at(1)`.
    const PlainSecret secret{opened.arguments().at(1).value<QDBusObjectPath>(),
                             {},
                             "keepstow-test",
                             QStringLiteral("text/plain")};
    // The standard Unlock call may answer with a prompt for a person to complete. This interface
    // takes the password directly, so the tests can run unattended, but it ties the class to GNOME
    // Keyring.
    const QDBusMessage unlocked = KeyringCall(
        QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"),
        {QVariant::fromValue(QDBusObjectPath(kCollection)), QVariant::fromValue(secret)});
    EXPECT_EQ(unlocked.type(), QDBusMessage::ReplyMessage) << unlocked.errorMessage().toStdString();
  }

 private:
  // Lock and unlock name the same collection. The store's entries have to live in it for the lock
  // to affect them.
  static inline const QString kCollection =
      QStringLiteral("/org/freedesktop/secrets/collection/login");
};

TEST_F(KeychainStore, ALockedKeyringIsSaidToBeLockedNotToLackThePassword) {
  // Stored before locking, so that a password does exist and `nullopt` would be the wrong answer.
  store.StoreSitePassword(W("locked.example"), W("admin"), W("pw"));
  {
    // The block bounds the lock: its end runs the destructor, which opens the keyring before the
    // last lookup.
    const LockedKeyring locked;
    try {
      store.LookupSitePassword(W("locked.example"), W("admin"));
      ADD_FAILURE() << "no error";
    } catch (const PasswordStoreError& e) {
      // Just the opening words are compared; the text after the colon is left open.
      EXPECT_TRUE(std::string(e.what()).starts_with(
          Win1251FromUtf8("Хранилище паролей заблокировано: ").Bytes()))
          << e.what();
    }
  }
  // Shows both that the entry outlived the lock and that the keyring is open again for the tests
  // that follow.
  EXPECT_EQ(store.LookupSitePassword(W("locked.example"), W("admin")), W("pw"));
  store.ForgetSitePassword(W("locked.example"), W("admin"));
}

TEST(KeychainStoreUnavailable, StoringFailsSayingWhatIsMissingAndWritesNothingElsewhere) {
  // A desktop session without any credential store: the probe runs with no reachable D-Bus.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Names a socket that does not exist in the fresh folder, so the connection cannot succeed.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
  // Home and both XDG folders point into the temporary folder, so a fallback file the probe wrote
  // there would be found by the last check.
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  probe.setProcessEnvironment(env);
  // The session bus connection is shared by a whole process, so a bus that cannot be reached calls
  // for a process of its own.
  probe.start(QStringLiteral(KEEPSTOW_PASSWORD_STORE_PROBE), {QStringLiteral("store")});
  ASSERT_TRUE(probe.waitForFinished(60000));
  EXPECT_EQ(probe.exitCode(), 1);
  // In this mode the probe's output is read as Windows-1251, the encoding of the store's messages;
  // trimming drops the line end.
  const QString message = FromWin1251(probe.readAllStandardOutput().trimmed().toStdString());
  EXPECT_EQ(message,
            "Хранилище паролей рабочего стола недоступно: установите и запустите его (например, "
            "GNOME Keyring из пакета gnome-keyring) и войдите в сеанс рабочего стола заново");
  // The filter includes hidden names, so a dot file or dot folder would count as well.
  EXPECT_TRUE(
      QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty())
      << "nothing written in place of the store: " << message.toStdString();
}

TEST(KeychainStoreLateAnswer, AnAnswerAfterTheLimitFindsItsCallStillAlive) {
  // The probe gives up on a call at a short limit, then lets the backend answer it; under
  // AddressSanitizer an answer reaching a freed call ends the probe.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess probe;
  // The bus address is left as inherited here, unlike in the test above, where the probe must find
  // no bus.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  probe.setProcessEnvironment(env);
  // AddressSanitizer reports on standard error. Forwarding puts the report in the test's log and
  // keeps it out of the lines examined below.
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QStringLiteral(KEEPSTOW_PASSWORD_STORE_PROBE), {QStringLiteral("late")});
  ASSERT_TRUE(probe.waitForFinished(60000));
  const QStringList lines =
      QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0) << lines.join(" | ").toStdString();
  // Stops here when there is no output, because `front` and `back` need a non-empty list.
  ASSERT_FALSE(lines.isEmpty());
  // The first line shows that the limit was reached, the last that the probe was still running at
  // its end; either one alone would not prove the case.
  EXPECT_EQ(lines.front(), "The credential store did not answer in time");
  EXPECT_EQ(lines.back(), "survived");
}

}  // namespace
}  // namespace keepstow
