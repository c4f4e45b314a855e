#include "copy/remote_copy.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/win1251.h"
#include "copy/rclone.h"
#include "copy/remote_listing.h"
#include "integrity/checksum_file.h"
#include "integrity/sha256.h"

namespace keepstow {

namespace {

struct LocalDigests {
  std::string sha256Hex;
  std::string md5Hex;
};

std::string Hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// Both digests of the local archive in one read.
LocalDigests DigestsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError::FromErrno(errno, path);
  Sha256 sha256;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
  EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
  std::vector<char> block(1 << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    sha256.Update(block.data(), got);
    EVP_DigestUpdate(md5.get(), block.data(), got);
  }
  if (in.bad()) throw FileError::FromErrno(EIO, path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(md5.get(), digest, &size);
  return {std::move(sha256).HexDigest(), Hex(digest, size)};
}

// A file name as an rclone filter matches it and nothing else: anchored, its glob characters
// escaped.
std::string ExactFilter(const std::string& fileName) {
  std::string filter = "/";
  for (const char c : fileName) {
    if (std::string_view("*?[]{}\\").find(c) != std::string_view::npos) filter += '\\';
    filter += c;
  }
  return filter;
}

// The archive and its checksum file in one rclone run: one connection to the place, not two.
// The place's own listing is not read (--no-traverse): it may hold years of archives. rclone's
// own hash check after the upload is left out (--ignore-checksum): the check that follows reads
// the copy's hash once, where both would make the place read the whole archive twice.
void Send(const CopyTarget& target, const std::string& folder,
          const std::vector<std::string>& fileNames, std::stop_token stop) {
  std::vector<std::string> arguments = {"copy", "--no-traverse", "--no-check-dest",
                                        "--ignore-checksum"};
  for (const std::string& name : fileNames) {
    arguments.push_back("--include");
    arguments.push_back(ExactFilter(name));
  }
  arguments.insert(arguments.end(), {"--", folder, target.remote});
  RunRclone(target, arguments,
            Win1251FromUtf8("не удалось передать ") + Win1251ForDisplay(fileNames.front()), stop);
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

CopyCheck CopyArchive(const CopyTarget& target, const ArchiveToCopy& archive,
                      std::stop_token stop) {
  const std::string& name = archive.fileName;
  std::vector<std::string> names = {name};
  const std::string checksumName = name + std::string(kChecksumSuffix);
  std::error_code error;
  if (std::filesystem::is_regular_file(archive.folder + checksumName, error)) {
    names.push_back(checksumName);
  }
  Send(target, archive.folder, names, stop);

  const std::optional<RemoteFile> copy = RemoteFileFacts(target, name, stop);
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
  LocalDigests local{archive.sha256Hex, {}};
  const bool bySha256 = !copy->sha256Hex.empty();
  if (!bySha256 || local.sha256Hex.empty()) local = DigestsOf(archive.folder + name);
  const std::string& mine = bySha256 ? local.sha256Hex : local.md5Hex;
  const std::string& theirs = bySha256 ? copy->sha256Hex : copy->md5Hex;
  const CopyCheck check = bySha256 ? CopyCheck::Sha256 : CopyCheck::Md5;
  if (mine != theirs) {
    throw CopyFailed(CopyCheckWord(check) + Win1251FromUtf8(" файла ") + shown +
                     Win1251FromUtf8(" в хранилище не совпадает с архивом"));
  }
  return check;
}

}  // namespace keepstow
