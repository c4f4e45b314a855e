#include "sitelist/keychain_password_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include "sitelist/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

// Runs a job to its end on this thread, within the time limit.
void RunJob(QKeychain::Job& job, std::chrono::milliseconds timeLimit) {
  job.setAutoDelete(false);
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(static_cast<int>(timeLimit.count()));
  job.start();
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!finished) {
    throw PasswordStoreError("The credential store did not answer in time");
  }
}

}  // namespace

KeychainPasswordStore::KeychainPasswordStore(std::chrono::milliseconds timeLimit)
    : timeLimit_(timeLimit) {}

void KeychainPasswordStore::StoreSitePassword(const std::string& url,
                                              const std::string& password) {
  QKeychain::WritePasswordJob job(QString::fromLatin1(kServiceName));
  job.setInsecureFallback(false);
  job.setKey(FromWin1251(url));
  job.setTextData(FromWin1251(password));
  RunJob(job, timeLimit_);
  if (job.error() != QKeychain::NoError) throw PasswordStoreError(ToWin1251ForDisplay(job.errorString()));
}

std::optional<std::string> KeychainPasswordStore::LookupSitePassword(const std::string& url) {
  QKeychain::ReadPasswordJob job(QString::fromLatin1(kServiceName));
  job.setInsecureFallback(false);
  job.setKey(FromWin1251(url));
  RunJob(job, timeLimit_);
  if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
  if (job.error() != QKeychain::NoError) throw PasswordStoreError(ToWin1251ForDisplay(job.errorString()));
  return ToWin1251(job.textData());
}

void KeychainPasswordStore::ForgetSitePassword(const std::string& url) {
  QKeychain::DeletePasswordJob job(QString::fromLatin1(kServiceName));
  job.setInsecureFallback(false);
  job.setKey(FromWin1251(url));
  RunJob(job, timeLimit_);
  if (job.error() == QKeychain::EntryNotFound || job.error() == QKeychain::NoError) return;
  throw PasswordStoreError(ToWin1251ForDisplay(job.errorString()));
}

}  // namespace keepstow
