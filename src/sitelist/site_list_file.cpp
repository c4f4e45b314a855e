#include "sitelist/site_list_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/errors.h"
#include "base/win1251.h"
#include "sitelist/native_path.h"
#include "sitelist/text_file.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string ReplacementPath(const std::string& path) {
  return path + ".new";
}

// The copy and the replaced list keep the list's own permission bits: it holds logins, and
// the user may have closed it to others. A new list is the user's alone.
mode_t SiteListPermissions(const std::string& programFolder) {
  struct stat info {};
  if (::stat(SiteListPath(programFolder).c_str(), &info) != 0) return 0600;
  return info.st_mode & 07777;
}

// Writes the whole new content beside path, flushes it, and renames it over path, so that
// path is always either the old file or the new one, never a part of either.
template <typename WriteContent>
void ReplaceFile(const std::string& path, mode_t permissions, WriteContent&& writeContent) {
  const std::string replacement = ReplacementPath(path);
  try {
    // A leftover of an interrupted change is ours to drop; unlinking it leaves a link's
    // target alone.
    ::unlink(replacement.c_str());
    TextFile file = TextFile::Create(replacement, permissions);
    writeContent(file);
    file.Sync();
    file.Close();
    if (std::rename(replacement.c_str(), path.c_str()) != 0) {
      throw FileError::FromErrno(errno, path);
    }
  } catch (...) {
    ::unlink(replacement.c_str());
    throw;
  }
  SyncFolderOf(path);
}

// Copies sites.ini over sites.bak, flushed to disk; raises the failing step's file error and
// then leaves the previous sites.bak as it was.
void CopySiteList(const std::string& programFolder) {
  TextFile source(SiteListPath(programFolder), "rb");
  ReplaceFile(SiteListCopyPath(programFolder), SiteListPermissions(programFolder),
              [&](TextFile& copy) {
                char block[65536];
                for (;;) {
                  const std::size_t got = std::fread(block, 1, sizeof block, source.Stream());
                  copy.Write(std::string_view(block, got));
                  if (got < sizeof block) {
                    if (std::ferror(source.Stream())) source.Fail(errno);
                    break;
                  }
                }
              });
}

template <typename WriteContent>
void ReplaceSiteList(const std::string& programFolder, WriteContent&& writeContent) {
  ReplaceFile(SiteListPath(programFolder), SiteListPermissions(programFolder),
              std::forward<WriteContent>(writeContent));
}

}  // namespace

std::string SiteListPath(const std::string& programFolder) {
  return programFolder + "sites.ini";
}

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

bool SiteRecordReader::IsOpen() const {
  return impl_ != nullptr;
}

SiteRecordReader ReadSiteRecords(const std::string& programFolder) {
  return SiteRecordReader(SiteListPath(programFolder));
}

SiteRecord FindSite(const std::string& programFolder, const Win1251Text& address,
                    const Win1251Text& login) {
  TextFile file(SiteListPath(programFolder), "rb");
  LineReader lines(file);
  SiteRecord found;
  while (std::optional<std::string> line = lines.Next()) {
    SiteRecord record = RecordFromLine(*line);
    if (record.address == address && record.login == login) found = std::move(record);
  }
  return found;
}

bool BackupSiteList(const std::string& programFolder) {
  try {
    CopySiteList(programFolder);
    return true;
  } catch (const FileError&) {
    return false;
  }
}

void AppendSite(const std::string& programFolder, SitePasswordStore& store,
                const Win1251Text& address, const Win1251Text& login, const Win1251Text& password) {
  const std::string path = SiteListPath(programFolder);
  if (FileExists(path)) {
    BackupSiteList(programFolder);
  } else {
    TextFile::Create(path, 0600).Close();
  }

  // Under the address and login as the list will give them back.
  const SiteRecord listed = RecordFromLine(RecordLine(address, login));
  store.StoreSitePassword(listed.address, listed.login, password);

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
    while ((got = std::fread(block, 1, sizeof block, file.Stream())) > 0)
      content.append(block, got);
    if (std::ferror(file.Stream())) file.Fail(errno);
  }
  ReplaceSiteList(programFolder, [&](TextFile& file) {
    const std::string_view all(content);
    file.Write(all.substr(0, static_cast<std::size_t>(extent.size)));
    file.Write(record);
    file.Write(all.substr(static_cast<std::size_t>(extent.size)));
  });
}

namespace {

// The list rewritten from a fresh sites.bak, the line of that address and login replaced by
// the given one, or left out without one. The fresh copy is the only source of the lines that
// stay: without it, nothing changes.
void RewriteSiteLine(const std::string& programFolder, const Win1251Text& address,
                     const Win1251Text& login, const std::optional<std::string>& replacement) {
  CopySiteList(programFolder);
  ReplaceSiteList(programFolder, [&](TextFile& out) {
    TextFile copy(SiteListCopyPath(programFolder), "rb");
    LineReader lines(copy);
    while (std::optional<std::string> line = lines.Next()) {
      const SiteRecord record = RecordFromLine(*line);
      const bool named = record.address == address && record.login == login;
      if (named && !replacement) continue;
      out.Write(named ? *replacement : *line);
      out.Write(kLineEnd);
    }
  });
}

}  // namespace

void RemoveSite(const std::string& programFolder, SitePasswordStore& store,
                const Win1251Text& address, const Win1251Text& login) {
  RewriteSiteLine(programFolder, address, login, std::nullopt);
  store.ForgetSitePassword(address, login);
}

void ChangeSite(const std::string& programFolder, SitePasswordStore& store,
                const Win1251Text& address, const Win1251Text& login, const Win1251Text& newLogin,
                const Win1251Text& password) {
  // Under the login as the list will give it back.
  const SiteRecord changed = RecordFromLine(RecordLine(address, newLogin));
  store.StoreSitePassword(changed.address, changed.login, password);
  RewriteSiteLine(programFolder, address, login, RecordLine(address, newLogin));
  if (changed.login != login) store.ForgetSitePassword(address, login);
}

Win1251Text NoStoredPasswordMessage(const Win1251Text& URL, const Win1251Text& login) {
  Win1251Text message = Win1251FromUtf8("Для сайта ") + URL;
  if (!login.Empty()) message += Win1251FromUtf8(" с логином ") + login;
  return message + Win1251FromUtf8(" не сохранён пароль");
}

void RefuseReadableSecrets(const std::string& programFolder) {
  const std::string path = SiteListPath(programFolder);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
  SiteRecordReader records(path);
  while (const std::optional<SiteRecord> record = records.Next()) {
    if (record->password.Empty()) continue;
    const Win1251Text shown = PathForDisplay(path);
    throw KeepstowError(Win1251FromUtf8("Выполните chmod 600 ") + shown +
                        Win1251FromUtf8(": файл хранит пароли сайтов, но его могут читать и "
                                        "другие пользователи"));
  }
}

Win1251Text ResolvePassword(const SiteRecord& record, SitePasswordStore& store) {
  if (!record.password.Empty()) return record.password;
  std::optional<Win1251Text> stored = store.LookupSitePassword(record.address, record.login);
  if (!stored) throw SiteError(NoStoredPasswordMessage(record.address, record.login));
  return std::move(*stored);
}

}  // namespace keepstow
