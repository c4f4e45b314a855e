#include "folder/archive_sink.h"

#include <utility>

#include "base/errors.h"
#include "integrity/checksum_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {
constexpr std::size_t kBlockSize = 512 * 1024;
constexpr unsigned char kGzipMagic[2] = {0x1F, 0x8B};
}  // namespace

CheckedArchiveSink::CheckedArchiveSink(ArchiveFile& file, Win1251Text siteName)
    : file_(file), siteName_(std::move(siteName)) {
  block_.reserve(kBlockSize);
}

void CheckedArchiveSink::Write(const char* data, std::size_t size) {
  // A page in place of the archive shows in its first bytes: no need to wait for the check.
  for (std::size_t i = 0; received_ + i < 2 && i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) != kGzipMagic[received_ + i]) {
      Fail(ArchiveCheck::Verdict::NotGzip);
    }
  }
  received_ += size;
  // Damaged somewhere, gzip or tar: the site's message is the same either way.
  if (check_.Failed()) Fail(ArchiveCheck::Verdict::GzipDamaged);
  block_.append(data, size);
  if (block_.size() >= kBlockSize) PassOnBlock();
}

void CheckedArchiveSink::PassOnBlock() {
  file_.Write(block_.data(), block_.size());
  check_.Feed(std::exchange(block_, check_.EmptyBlock(kBlockSize)));
}

std::string CheckedArchiveSink::Commit() {
  if (!block_.empty()) PassOnBlock();
  ArchiveCheck::Result checked = check_.Finish();
  if (checked.verdict != ArchiveCheck::Verdict::Complete) Fail(checked.verdict);
  file_.Commit(ChecksumLine(checked.sha256Hex, file_.FileName()));
  return std::move(checked.sha256Hex);
}

void CheckedArchiveSink::Fail(ArchiveCheck::Verdict verdict) const {
  if (verdict == ArchiveCheck::Verdict::NotGzip) {
    throw SiteError(Win1251FromUtf8("Сайт ") + siteName_ +
                    Win1251FromUtf8(" прислал не архив tar.gz: проверьте логин и пароль"));
  }
  throw SiteError(Win1251FromUtf8("Архив сайта ") + siteName_ +
                  Win1251FromUtf8(" получен не полностью или повреждён"));
}

}  // namespace keepstow
