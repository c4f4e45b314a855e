#include "copy/remote_copy.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/win1251.h"
#include "copy/file_digest.h"
#include "copy/rclone.h"
#include "copy/remote_listing.h"
#include "integrity/checksum_file.h"

namespace keepstow {

namespace {

// The files in one rclone run: one start and one connection to the place for them all. The
// place's own listing is not read (--no-traverse): it may hold years of archives. rclone's own
// hash check after the upload is left out (--ignore-checksum): the check that follows reads
// each copy's hash once, where both would make the place read every archive twice.
void Send(const CopyTarget& target, const std::string& folder,
          const std::vector<std::string>& fileNames, int transfers, const Win1251Text& what,
          std::stop_token stop) {
  std::vector<std::string> arguments = {"copy",
                                        "--no-traverse",
                                        "--no-check-dest",
                                        "--ignore-checksum",
                                        "--transfers",
                                        std::to_string(std::max(1, transfers))};
  for (const std::string& name : fileNames) {
    arguments.push_back("--include");
    arguments.push_back(RcloneExactFilter(name));
  }
  arguments.insert(arguments.end(), {"--", folder, target.remote});
  RunRclone(target, arguments, what, stop);
}

const RemoteFile* Named(const std::vector<RemoteFile>& files, const std::string& name) {
  for (const RemoteFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// The remote archive against the local one: there, of its size, and of its hash where the
// remote keeps one. md5Hex: the archive's MD5 when worked out already. Throws CopyFailed with
// what is wrong.
CopyCheck Check(const std::string& folder, const ArchiveToCopy& archive, const RemoteFile* copy,
                const std::string& md5Hex, std::stop_token stop) {
  const std::string& name = archive.fileName;
  const Win1251Text shown = Win1251ForDisplay(name);
  if (copy == nullptr) {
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

// The archives' MD5s, worked out on a thread of their own while rclone sends them and the place
// reads its hashes: most places keep MD5 alone, and the archive's SHA-256 is known already. One
// that cannot be read is left empty, for the check to say why. Dropped early, it stops.
class Md5sMeanwhile {
 public:
  Md5sMeanwhile(const std::string& folder, const std::vector<ArchiveToCopy>& archives,
                std::stop_token stop)
      : onStop_(std::move(stop), GiveUp{giveUp_}),
        md5s_(std::async(std::launch::async, [&folder, &archives, done = giveUp_.get_token()] {
          std::vector<std::string> md5s(archives.size());
          for (std::size_t i = 0; i < archives.size() && !done.stop_requested(); ++i) {
            try {
              md5s[i] = FileDigestHex(folder + archives[i].fileName, EVP_md5(), done);
            } catch (const KeepstowError&) {
            }
          }
          return md5s;
        })) {}
  ~Md5sMeanwhile() { giveUp_.request_stop(); }
  Md5sMeanwhile(const Md5sMeanwhile&) = delete;
  Md5sMeanwhile& operator=(const Md5sMeanwhile&) = delete;

  std::vector<std::string> Take() { return md5s_.get(); }

 private:
  struct GiveUp {
    std::stop_source source;
    void operator()() { source.request_stop(); }
  };
  std::stop_source giveUp_;
  std::stop_callback<GiveUp> onStop_;           // the run's stop ends the work too
  std::future<std::vector<std::string>> md5s_;  // waits for the work when destroyed
};

}  // namespace

Win1251Text CopyCheckWord(CopyCheck check) {
  switch (check) {
    case CopyCheck::Sha256: return Win1251Text("SHA-256");
    case CopyCheck::Md5: return Win1251Text("MD5");
    case CopyCheck::SizeOnly: break;
  }
  return Win1251FromUtf8("размер");
}

std::vector<CopyResult> CopyArchives(const CopyTarget& target, const std::string& folder,
                                     const std::vector<ArchiveToCopy>& archives, int transfers,
                                     std::stop_token stop) {
  std::vector<std::string> archiveNames;
  std::vector<std::string> fileNames;
  for (const ArchiveToCopy& archive : archives) {
    archiveNames.push_back(archive.fileName);
    fileNames.push_back(archive.fileName);
    const std::string checksumName = archive.fileName + std::string(kChecksumSuffix);
    std::error_code error;
    if (std::filesystem::is_regular_file(folder + checksumName, error)) {
      fileNames.push_back(checksumName);
    }
  }
  std::vector<CopyResult> results(archives.size());
  const Win1251Text sending = Win1251FromUtf8("не удалось передать");
  std::optional<Win1251Text> sendFailure;
  Md5sMeanwhile md5s(folder, archives, stop);
  try {
    Send(target, folder, fileNames, transfers, sending, stop);
  } catch (const CopyFailed& failure) {
    // rclone's reason follows the words it was given; each archive's result names its own file.
    sendFailure =
        Win1251Text::FromListBytes(failure.Message().Bytes().substr(sending.Bytes().size()));
  }
  const auto failedToSend = [&](std::size_t i) {
    return sending + " " + Win1251ForDisplay(archives[i].fileName) + *sendFailure;
  };
  // A failed run over one archive failed that archive; over several, some may have gone whole.
  std::vector<RemoteFile> copies;
  if (!sendFailure || archives.size() > 1) {
    try {
      copies = RemoteFilesFacts(target, archiveNames, stop);
    } catch (const CopyFailed& failure) {
      for (std::size_t i = 0; i < archives.size(); ++i) {
        results[i].failure = sendFailure ? failedToSend(i) : failure.Message();
      }
      return results;
    }
  }
  const std::vector<std::string> md5 = md5s.Take();
  for (std::size_t i = 0; i < archives.size(); ++i) {
    CopyResult& result = results[i];
    try {
      result.check = Check(folder, archives[i], Named(copies, archives[i].fileName), md5[i], stop);
    } catch (const KeepstowError& failure) {
      result.failure = failure.Message();
    }
    // After a failed run only a copy its hash vouches for is whole: one of the right size may
    // be what the failed run left.
    if (sendFailure && (!result.check || *result.check == CopyCheck::SizeOnly)) {
      result.check.reset();
      result.failure = failedToSend(i);
    }
  }
  return results;
}

}  // namespace keepstow
