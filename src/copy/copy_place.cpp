#include "copy/copy_place.h"

#include <openssl/evp.h>

#include <QJsonArray>
#include <filesystem>
#include <future>

#include "base/errors.h"
#include "base/win1251.h"
#include "copy/file_digest.h"
#include "copy/rclone.h"
#include "integrity/checksum_file.h"

namespace keepstow {

namespace {

// Every file is sent as it is, over whatever lies there (a copy a failed night left), and
// rclone's own hash check after the upload is left out: the check that follows reads the
// copy's hash once, where both would make the place read every archive twice.
const std::vector<std::string> kDaemonOptions = {"--no-check-dest", "--ignore-checksum"};

// A file's digest worked out on a thread of its own while the caller waits for something else
// (its upload); empty when the file cannot be read, for the check to say why. Dropped early,
// it stops.
class DigestMeanwhile {
 public:
  DigestMeanwhile(std::string path, const EVP_MD* kind, std::stop_token stop)
      : onStop_(std::move(stop), GiveUp{giveUp_}),
        digest_(std::async(std::launch::async,
                           [path = std::move(path), kind, done = giveUp_.get_token()] {
                             try {
                               return FileDigestHex(path, kind, done);
                             } catch (const KeepstowError&) {
                               return std::string();
                             }
                           })) {}
  ~DigestMeanwhile() { giveUp_.request_stop(); }
  DigestMeanwhile(const DigestMeanwhile&) = delete;
  DigestMeanwhile& operator=(const DigestMeanwhile&) = delete;

  std::string Take() { return digest_.get(); }

 private:
  struct GiveUp {
    std::stop_source source;
    void operator()() { source.request_stop(); }
  };
  std::stop_source giveUp_;
  std::stop_callback<GiveUp> onStop_;  // the run's stop ends the work too
  std::future<std::string> digest_;    // waits for the work when destroyed
};

// The copy against the archive: there, of its size, and of its hash where the place keeps
// one. md5Hex: the archive's MD5 when worked out already. Throws CopyFailed with what is
// wrong.
CopyCheck Check(const std::string& folder, const ArchiveToCopy& archive,
                const std::optional<RemoteFile>& copy, const std::string& md5Hex,
                std::stop_token stop) {
  const std::string& name = archive.fileName;
  const Win1251Text shown = Win1251ForDisplay(name);
  if (!copy) {
    throw CopyFailed(Win1251FromUtf8("после передачи файла ") + shown +
                     Win1251FromUtf8(" в хранилище нет"));
  }
  if (copy->size != archive.size) {
    throw CopyFailed(Win1251FromUtf8("в хранилище ") + shown + Win1251FromUtf8(" размером ") +
                     Win1251Text(copy->size) + Win1251FromUtf8(" байт, а архив — ") +
                     Win1251Text(archive.size) + Win1251FromUtf8(" байт"));
  }
  if (copy->sha256Hex.empty() && copy->md5Hex.empty()) return CopyCheck::SizeOnly;
  const bool bySha256 = !copy->sha256Hex.empty();
  const CopyCheck check = bySha256 ? CopyCheck::Sha256 : CopyCheck::Md5;
  std::string mine = bySha256 ? archive.sha256Hex : md5Hex;
  if (mine.empty()) mine = FileDigestHex(folder + name, bySha256 ? EVP_sha256() : EVP_md5(), stop);
  if (mine != (bySha256 ? copy->sha256Hex : copy->md5Hex)) {
    throw CopyFailed(CopyCheckWord(check) + Win1251FromUtf8(" файла ") + shown +
                     Win1251FromUtf8(" в хранилище не совпадает с архивом"));
  }
  return check;
}

}  // namespace

Win1251Text CopyCheckWord(CopyCheck check) {
  switch (check) {
    case CopyCheck::Sha256: return Win1251Text("SHA-256");
    case CopyCheck::Md5: return Win1251Text("MD5");
    case CopyCheck::SizeOnly: break;
  }
  return Win1251FromUtf8("размер");
}

CopyPlace::CopyPlace(const CopyTarget& target, int sendingAtOnce, std::stop_token stop)
    : remote_(QString::fromStdString(target.remote)),
      stop_(stop),
      turns_(std::max(1, sendingAtOnce), stop),
      rclone_(target, kDaemonOptions, stop) {
  // Made once before the first copies, as copies under way at once would race to make it.
  try {
    rclone_.Call("operations/mkdir", {{"fs", remote_}, {"remote", ""}},
                 Win1251FromUtf8("не удалось создать папку"));
  } catch (const CopyFailed&) {
    // Each copy then says what is wrong with the place. A place that cannot be reached is not
    // asked for its hashes too: each call to it waits out rclone's own retries.
    return;
  }
  try {
    const QJsonArray hashes =
        rclone_
            .Call("operations/fsinfo", {{"fs", remote_}}, Win1251FromUtf8("не удалось узнать хэши"))
            .value("Hashes")
            .toArray();
    keepsSha256_ = hashes.contains("sha256");
    keepsMd5_ = hashes.contains("md5");
    hashesKnown_ = true;
  } catch (const CopyFailed&) {
    // Then each copy's check asks for both.
  }
}

void CopyPlace::SendingTurns::Take() {
  std::unique_lock lock(mutex_);
  if (!freed_.wait(lock, stop_, [this] { return free_ > 0; })) throw RunStopped();
  --free_;
}

void CopyPlace::SendingTurns::GiveBack() {
  {
    const std::lock_guard lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

CopyResult CopyPlace::Copy(const std::string& folder, const ArchiveToCopy& archive,
                           const std::function<void()>& onSending) const {
  CopyResult result;
  try {
    std::optional<DigestMeanwhile> md5;
    {
      turns_.Take();
      const struct Turn {
        SendingTurns& turns;
        ~Turn() { turns.GiveBack(); }
      } turn{turns_};
      if (onSending) onSending();
      // Most places keep MD5 alone; the archive's SHA-256 is known already.
      if (keepsMd5_ && !keepsSha256_) md5.emplace(folder + archive.fileName, EVP_md5(), stop_);
      Send(folder, archive.fileName);
      const std::string checksumName = archive.fileName + std::string(kChecksumSuffix);
      std::error_code error;
      if (std::filesystem::is_regular_file(folder + checksumName, error)) {
        Send(folder, checksumName);
      }
    }
    // The place reads the copy's hash while the next file goes.
    const std::optional<RemoteFile> copy = Copied(archive.fileName);
    result.check = Check(folder, archive, copy, md5 ? md5->Take() : std::string(), stop_);
  } catch (const RunStopped&) {
    throw;
  } catch (const KeepstowError& failure) {
    result.failure = failure.Message();
  }
  return result;
}

void CopyPlace::Send(const std::string& folder, const std::string& fileName) const {
  const QString name = QString::fromStdString(fileName);
  rclone_.Call("operations/copyfile",
               {{"srcFs", QString::fromStdString(folder)},
                {"srcRemote", name},
                {"dstFs", remote_},
                {"dstRemote", name}},
               Win1251FromUtf8("не удалось передать ") + Win1251ForDisplay(fileName));
}

std::optional<RemoteFile> CopyPlace::Copied(const std::string& fileName) const {
  const Win1251Text what = Win1251FromUtf8("не удалось проверить ") + Win1251ForDisplay(fileName);
  // The one hash to match, of those the place keeps; both when the place did not say.
  QJsonArray hashes;
  if (keepsSha256_ || !hashesKnown_) hashes.append("sha256");
  if ((keepsMd5_ && !keepsSha256_) || !hashesKnown_) hashes.append("md5");
  const QJsonObject answer = rclone_.Call(
      "operations/stat",
      {{"fs", remote_},
       {"remote", QString::fromStdString(fileName)},
       {"opt",
        QJsonObject{{"showHash", !hashes.isEmpty()}, {"hashTypes", hashes}, {"noMimeType", true}}}},
      what);
  const std::vector<RemoteFile> files = RemoteFilesOf(answer.value("item"), what);
  if (files.empty()) return std::nullopt;
  return files.front();
}

std::vector<RemoteFile> CopyPlace::Files() const {
  const Win1251Text what = Win1251FromUtf8("не удалось прочитать список файлов");
  QJsonObject answer;
  try {
    answer = rclone_.Call(
        "operations/list",
        {{"fs", remote_},
         {"remote", ""},
         {"opt", QJsonObject{{"filesOnly", true}, {"noMimeType", true}, {"noModTime", true}}}},
        what);
  } catch (const CopyFailed& failure) {
    if (SaysNotFound(failure)) return {};
    throw;
  }
  return RemoteFilesOf(answer.value("list"), what);
}

void CopyPlace::Remove(const std::string& fileName) const {
  rclone_.Call("operations/deletefile",
               {{"fs", remote_}, {"remote", QString::fromStdString(fileName)}},
               Win1251FromUtf8("не удалось удалить ") + Win1251ForDisplay(fileName));
}

}  // namespace keepstow
