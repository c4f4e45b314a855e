#include "sitelist/keychain_password_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <optional>

#include "base/errors.h"
#include "sitelist/secret_item_label.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

// What a finished job handed back, copied out before the job goes away.
struct JobOutcome {
  QKeychain::Error error = QKeychain::NoError;
  QString errorString;
  QString textData;
};

// Runs a job to its end on this thread, within the time limit. The backend keeps a pointer to
// the job until it answers, which may come long after the limit (a user typing the keyring's
// unlock password late): a job given up on is left to delete itself once it has answered.
JobOutcome RunJob(std::unique_ptr<QKeychain::Job> job, std::chrono::milliseconds timeLimit) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  QEventLoop loop;
  std::optional<JobOutcome> outcome;
  // The loop is the context: once this call has returned, a late answer reaches no one here.
  QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
    JobOutcome answer{finished->error(), finished->errorString(), {}};
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
      answer.textData = read->textData();
    }
    outcome = std::move(answer);
    loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(static_cast<int>(timeLimit.count()));
  job->start();
  if (!outcome) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!outcome) {
    job.release()->setAutoDelete(true);
    throw PasswordStoreError("The credential store did not answer in time");
  }
  return std::move(*outcome);
}

// The failure of a job that did not succeed. With no credential store on the desktop at all the
// backend only says that it could not connect, or (with no session bus, as under cron outside a
// session) that D-Bus cannot be started without X11: neither tells a user what to do.
PasswordStoreError StoreFailure(const JobOutcome& outcome) {
  if (outcome.error == QKeychain::NoBackendAvailable ||
      outcome.errorString.startsWith(QStringLiteral("Could not connect")) ||
      outcome.errorString.startsWith(QStringLiteral("Cannot autolaunch D-Bus"))) {
    return PasswordStoreError(Win1251FromUtf8(
        "Хранилище паролей рабочего стола недоступно: установите и запустите его (например, "
        "GNOME Keyring из пакета gnome-keyring) и войдите в сеанс рабочего стола заново"));
  }
  return PasswordStoreError(ToWin1251ForDisplay(outcome.errorString));
}

// What a keyring manager lists the entry as. The backend names every entry after the service
// alone, which leaves a user of several sites guessing which is which.
QString EntryLabel(const Win1251Text& url, const Win1251Text& login) {
  QString label = QStringLiteral("Keepstow: ") + FromWin1251(url);
  if (!login.Empty()) label += QStringLiteral(", логин ") + FromWin1251(login);
  return label;
}

template <typename Job>
std::unique_ptr<Job> MakeJob(const QString& key) {
  auto job = std::make_unique<Job>(QString::fromLatin1(KeychainPasswordStore::kServiceName));
  job->setKey(key);
  return job;
}

// The password under key, none when there is no such entry.
std::optional<Win1251Text> ReadEntry(const QString& key, std::chrono::milliseconds timeLimit) {
  const JobOutcome outcome = RunJob(MakeJob<QKeychain::ReadPasswordJob>(key), timeLimit);
  if (outcome.error == QKeychain::EntryNotFound) return std::nullopt;
  if (outcome.error != QKeychain::NoError) {
    throw StoreFailure(outcome);
  }
  return ToWin1251(outcome.textData);
}

void DeleteEntry(const QString& key, std::chrono::milliseconds timeLimit) {
  const JobOutcome outcome = RunJob(MakeJob<QKeychain::DeletePasswordJob>(key), timeLimit);
  if (outcome.error == QKeychain::EntryNotFound || outcome.error == QKeychain::NoError) return;
  throw StoreFailure(outcome);
}

}  // namespace

KeychainPasswordStore::KeychainPasswordStore(std::chrono::milliseconds timeLimit)
    : timeLimit_(timeLimit) {}

QString KeychainPasswordStore::EntryKey(const Win1251Text& url, const Win1251Text& login) {
  return FromWin1251(url) + QLatin1Char('\n') + FromWin1251(login);
}

void KeychainPasswordStore::StoreSitePassword(const Win1251Text& url, const Win1251Text& login,
                                              const Win1251Text& password) {
  auto job = MakeJob<QKeychain::WritePasswordJob>(EntryKey(url, login));
  job->setTextData(FromWin1251(password));
  const JobOutcome outcome = RunJob(std::move(job), timeLimit_);
  if (outcome.error != QKeychain::NoError) {
    throw StoreFailure(outcome);
  }
  // The backend writes Secret Service entries under these two attributes and finds them by
  // the same two, so exactly the entries that hold this site's password are renamed. Where
  // the store is no Secret Service (KWallet) or the entry cannot be renamed, the password is
  // stored all the same and keeps working: the label is only a name, not worth failing Add over.
  LabelSecretItems({{QStringLiteral("server"), QString::fromLatin1(kServiceName)},
                    {QStringLiteral("user"), EntryKey(url, login)}},
                   EntryLabel(url, login), timeLimit_);
}

std::optional<Win1251Text> KeychainPasswordStore::LookupSitePassword(const Win1251Text& url,
                                                                     const Win1251Text& login) {
  if (std::optional<Win1251Text> password = ReadEntry(EntryKey(url, login), timeLimit_)) {
    return password;
  }
  const QString oldKey = FromWin1251(url);
  std::optional<Win1251Text> password = ReadEntry(oldKey, timeLimit_);
  if (!password) {
    // A locked keyring hands back nothing, as if the site had no password.
    for (const QString& key : {EntryKey(url, login), oldKey}) {
      if (SecretItemLocked({{QStringLiteral("server"), QString::fromLatin1(kServiceName)},
                            {QStringLiteral("user"), key}},
                           timeLimit_)) {
        throw PasswordStoreError(Win1251FromUtf8(
            "Хранилище паролей заблокировано: разблокируйте связку ключей (войдите в сеанс "
            "рабочего стола или откройте её в менеджере паролей) и запустите снова"));
      }
    }
    return std::nullopt;
  }
  // Written under the new key before the old entry goes, so that a failure on the way loses
  // nothing; the password was read all the same, so the move may wait for the next run.
  try {
    StoreSitePassword(url, login, *password);
    DeleteEntry(oldKey, timeLimit_);
  } catch (const PasswordStoreError&) {
  }
  return password;
}

void KeychainPasswordStore::ForgetSitePassword(const Win1251Text& url, const Win1251Text& login) {
  DeleteEntry(EntryKey(url, login), timeLimit_);
}

}  // namespace keepstow
