#include "sitelist/site_list_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errors.h"
#include "sitelist/text_file.h"

namespace keepstow {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string ReplacementPath(const std::string& path) { return path + ".new"; }

// Copies sites.ini over sites.bak, flushed to disk; raises the failing step's file error.
void CopySiteList(const std::string& programFolder) {
  const std::string copyPath = SiteListCopyPath(programFolder);
  TextFile source(SiteListPath(programFolder), "rb");
  if (FileExists(copyPath) && std::remove(copyPath.c_str()) != 0) {
    throw EInOutError::FromErrno(errno, copyPath);
  }
  TextFile copy(copyPath, "wb");
  char block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, source.Stream());
    copy.Write(std::string_view(block, got));
    if (got < sizeof block) {
      if (std::ferror(source.Stream())) source.Fail(errno);
      break;
    }
  }
  copy.Sync();
  copy.Close();
}

// Writes the whole new content beside the list, flushes it, and renames it over the list, so
// that sites.ini is always either the old list or the new one, never a part of either.
template <typename WriteContent>
void ReplaceSiteList(const std::string& programFolder, WriteContent&& writeContent) {
  const std::string path = SiteListPath(programFolder);
  const std::string replacement = ReplacementPath(path);
  try {
    TextFile file(replacement, "wb");
    writeContent(file);
    file.Sync();
    file.Close();
    if (std::rename(replacement.c_str(), path.c_str()) != 0) {
      throw EInOutError::FromErrno(errno, path);
    }
  } catch (...) {
    std::remove(replacement.c_str());
    throw;
  }
}

}  // namespace

std::string SiteListPath(const std::string& programFolder) { return programFolder + "sites.ini"; }

std::string SiteListCopyPath(const std::string& programFolder) {
  return programFolder + "sites.bak";
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class SiteRecordReader::Impl {
 public:
  explicit Impl(const std::string& path) : file(path, "rb"), lines(file) {}
  TextFile file;
  LineReader lines;
};

SiteRecordReader::SiteRecordReader(const std::string& path) : impl_(std::make_unique<Impl>(path)) {}
SiteRecordReader::~SiteRecordReader() = default;

std::optional<SiteRecord> SiteRecordReader::Next() {
  if (!impl_) return std::nullopt;
  std::optional<std::string> line = impl_->lines.Next();
  if (!line) {
    impl_.reset();  // the last record is taken: let go of the file
    return std::nullopt;
  }
  return RecordFromLine(*line);
}

bool SiteRecordReader::IsOpen() const { return impl_ != nullptr; }

SiteRecordReader ReadSiteRecords(const std::string& programFolder) {
  return SiteRecordReader(SiteListPath(programFolder));
}

void ReadSiteListEntries(const std::string& programFolder,
                         const std::function<void(const std::string&)>& add) {
  const std::string path = SiteListPath(programFolder);
  if (!FileExists(path)) return;
  TextFile file(path, "rb");
  LineReader lines(file);
  while (std::optional<std::string> line = lines.Next()) add(FieldAt(*line, kURLFrom, kURLWidth));
}

SiteRecord FindSite(const std::string& programFolder, const std::string& address) {
  TextFile file(SiteListPath(programFolder), "rb");
  LineReader lines(file);
  SiteRecord found;
  while (std::optional<std::string> line = lines.Next()) {
    SiteRecord record = RecordFromLine(*line);
    if (record.URL == address) found = std::move(record);
  }
  return found;
}

bool BackupSiteList(const std::string& programFolder) {
  try {
    CopySiteList(programFolder);
    return true;
  } catch (const EInOutError&) {
    return false;
  }
}

void AppendSite(const std::string& programFolder, SitePasswordStore& store,
                const std::string& address, const std::string& login,
                const std::string& password) {
  const std::string path = SiteListPath(programFolder);
  if (FileExists(path)) {
    BackupSiteList(programFolder);
  } else {
    TextFile(path, "wb").Close();
  }

  store.StoreSitePassword(FieldAt(PadField(address, kURLWidth), kURLFrom, kURLWidth),
                          FieldAt(PadField(password, kPasswordWidth), 1, kPasswordWidth));

  const std::string record = RecordLine(address, login) + std::string(kLineEnd);
  ReadableExtent extent;
  {
    TextFile file(path, "rb");
    extent = MeasureReadableText(file);
    file.Close();
  }

  if (!extent.stoppedAtCtrlZ) {
    // The usual case: add after the last byte, starting a new line when a hand edit left
    // the last one open. A failed write is cut back off so no half record stays behind.
    TextFile file(path, "ab");
    try {
      file.Write(extent.endsWithLineEnd ? record : std::string(kLineEnd) + record);
      file.Sync();
      file.Close();
    } catch (...) {
      if (::truncate(path.c_str(), extent.size) != 0) {
        // The error of the write itself is the one worth reporting.
      }
      throw;
    }
    return;
  }

  // A Ctrl-Z ends what is read: put the record in front of it, keeping every byte after it.
  std::string content;
  {
    TextFile file(path, "rb");
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.Stream())) > 0) content.append(block, got);
    if (std::ferror(file.Stream())) file.Fail(errno);
  }
  ReplaceSiteList(programFolder, [&](TextFile& file) {
    const std::string_view all(content);
    file.Write(all.substr(0, static_cast<std::size_t>(extent.size)));
    file.Write(record);
    file.Write(all.substr(static_cast<std::size_t>(extent.size)));
  });
}

void RemoveSite(const std::string& programFolder, SitePasswordStore& store,
                const std::string& address) {
  // The fresh copy is the only source of the lines that stay: without it, change nothing.
  CopySiteList(programFolder);

  ReplaceSiteList(programFolder, [&](TextFile& out) {
    TextFile copy(SiteListCopyPath(programFolder), "rb");
    LineReader lines(copy);
    while (std::optional<std::string> line = lines.Next()) {
      if (FieldAt(*line, kURLFrom, kURLWidth) == address) continue;
      out.Write(*line);
      out.Write(kLineEnd);
    }
  });

  store.ForgetSitePassword(address);
}

std::string ResolvePassword(const SiteRecord& record, SitePasswordStore& store) {
  if (!record.Password.empty()) return record.Password;
  return store.LookupSitePassword(record.URL).value_or(std::string());
}

}  // namespace keepstow
