#include "backup/archive_retention.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "backup/site_address.h"
#include "base/errors.h"
#include "sitelist/native_path.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr std::string_view kArchiveEnd = ".tar.gz";

// "YYYY.MM.DD", as DateStamp writes it.
bool IsDateStamp(std::string_view text) {
  if (text.size() != 10 || text[4] != '.' || text[7] != '.') return false;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw EInOutError::FromErrno(errno, path);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::vector<std::string> SiteArchives(const std::string& programFolder, const std::string& URL,
                                      const std::string& login) {
  // The name's date is all that differs between a site's archives; the prefix and the end are
  // the site's own, so another site's archives or a user's file never match.
  const std::string prefix = ArchiveNamePrefix(URL, login);
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(programFolder.c_str()));
  if (!dir) throw EInOutError::FromErrno(errno, programFolder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 10 + kArchiveEnd.size() || !name.starts_with(prefix) ||
        !name.ends_with(kArchiveEnd) || !IsDateStamp(name.substr(prefix.size(), 10))) {
      continue;
    }
    if (IsPlainFile(programFolder + std::string(name))) names.emplace_back(name);
  }
  // The date is written most significant first, so the names sort by day.
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveOldArchives(RunDisplay& display, const RunContext& context, const std::string& URL,
                       int keep, const std::string& login) {
  const std::vector<std::string> archives = SiteArchives(context.ProgramFolder, URL, login);
  if (keep < 1 || archives.size() <= static_cast<std::size_t>(keep)) return;
  static const std::string removed = Win1251FromUtf8(":  Удалена старая резервная копия ");
  const std::size_t prefixSize = archives.front().size() - 10 - kArchiveEnd.size();
  for (std::size_t i = 0; i < archives.size() - static_cast<std::size_t>(keep); ++i) {
    const std::string path = context.ProgramFolder + archives[i];
    RemoveFile(path + ".sha256");
    RemoveFile(path);
    // Logged under the name the list gives the site, as the other log lines are.
    display.AppendLog(context.LongTimeText() + removed + "backup_" + URL + "_" +
                      (login.empty() ? "" : login + "_") + archives[i].substr(prefixSize, 10) +
                      std::string(kArchiveEnd));
  }
}

}  // namespace keepstow
