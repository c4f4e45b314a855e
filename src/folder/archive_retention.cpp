#include "folder/archive_retention.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "folder/archive_names.h"
#include "folder/shrink_warning.h"
#include "site/site_address.h"
#include "base/ascii_text.h"
#include "base/dir_handle.h"
#include "base/errors.h"
#include "sitelist/native_path.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

constexpr std::string_view kArchiveEnd = ".tar.gz";
constexpr std::size_t kDateSize = 10;  // "YYYY.MM.DD"

// "YYYY.MM.DD" as DateStamp writes it, of a day that exists ("9999.99.99" is no date).
bool IsDateStamp(std::string_view text) {
  if (text.size() != kDateSize || text[4] != '.' || text[7] != '.') return false;
  int fields[3] = {0, 0, 0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (!IsAsciiDigit(text[i])) return false;
    int& field = fields[i < 4 ? 0 : i < 7 ? 1 : 2];
    field = field * 10 + (text[i] - '0');
  }
  return std::chrono::year_month_day{std::chrono::year(fields[0]),
                                     std::chrono::month(static_cast<unsigned>(fields[1])),
                                     std::chrono::day(static_cast<unsigned>(fields[2]))}
      .ok();
}

std::optional<unsigned long long> PlainFileSize(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<unsigned long long>(info.st_size);
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw EInOutError::FromErrno(errno, path);
}

struct Texts {
  Win1251Text warning = Win1251FromUtf8("Внимание: ");
  Win1251Text notRemoved = Win1251FromUtf8("не удалось удалить старую резервную копию ");
  Win1251Text later1 = Win1251FromUtf8("архивы сайта ");
  Win1251Text later2 = Win1251FromUtf8(" с датой позже сегодняшней не учтены и не удалены: ");
  Win1251Text held1 = Win1251FromUtf8("старые архивы сайта ");
  Win1251Text held2 = Win1251FromUtf8(" не удалены: сегодняшний архив в ");
  Win1251Text held3 = Win1251FromUtf8(" раз меньше самого большого из них");
  Win1251Text noPruning = Win1251FromUtf8(" не удалены: ");
};

const Texts& T() {
  static const Texts texts;
  return texts;
}

void Prune(std::vector<RetentionStep>& steps, const std::string& programFolder,
           const std::string& URL, const std::string& dateStamp, int keep,
           const std::string& login) {
  const std::string todayName = BackupFileName(URL, dateStamp, login);
  const std::vector<std::string> archives = SiteArchives(programFolder, URL, login);
  const std::size_t prefixSize = ArchiveNamePrefix(URL, login).size();
  // Logged under the name the list gives the site, as the other log lines are.
  const auto logged = [&](const std::string& name) {
    return Win1251Text::FromListBytes("backup_" + URL + "_" + (login.empty() ? "" : login + "_")) +
           Win1251Text::FromAscii(name.substr(prefixSize, kDateSize) + std::string(kArchiveEnd));
  };
  const auto warn = [&](const Win1251Text& text) {
    steps.push_back(RetentionStep{false, T().warning + text});
  };

  // Names differ only by their date, written most significant first: they compare as days.
  std::vector<std::string> older, later;
  bool todayThere = false;
  for (const std::string& name : archives) {
    if (name < todayName) older.push_back(name);
    if (name > todayName) later.push_back(name);
    if (name == todayName) todayThere = true;
  }
  if (!later.empty()) {
    Win1251Text names;
    for (const std::string& name : later) {
      if (!names.Empty()) names += ", ";
      names += logged(name);
    }
    warn(T().later1 + Win1251Text::FromListBytes(URL) + T().later2 + names);
  }
  const std::optional<unsigned long long> todaySize =
      PlainFileSize(programFolder + todayName);
  // Without today's archive in place there is nothing to stand in for the old ones.
  if (!todayThere || !todaySize) return;
  if (older.size() + 1 <= static_cast<std::size_t>(keep)) return;

  unsigned long long largest = 0;
  for (const std::string& name : older) {
    largest = std::max(largest, PlainFileSize(programFolder + name).value_or(0));
  }
  if (*todaySize * 2 < largest) {
    warn(T().held1 + Win1251Text::FromListBytes(URL) + T().held2 +
         Win1251Text::FromAscii(TimesSmaller(largest, std::max(*todaySize, 1ull))) + T().held3);
    return;
  }

  for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < older.size() + 1; ++i) {
    const std::string path = programFolder + older[i];
    // The archive first: one that cannot go keeps its checksum file beside it.
    Win1251Text failing = logged(older[i]);
    try {
      RemoveFile(path);
      failing += ".sha256";
      RemoveFile(path + ".sha256");
    } catch (const EInOutError& e) {
      warn(T().notRemoved + failing + ": " + e.Message());
      continue;
    }
    steps.push_back(RetentionStep{true, logged(older[i])});
  }
}

}  // namespace

bool IsDatedName(std::string_view name, std::string_view prefix, std::string_view end) {
  return name.size() == prefix.size() + kDateSize + end.size() && name.starts_with(prefix) &&
         name.ends_with(end) && IsDateStamp(name.substr(prefix.size(), kDateSize));
}

std::vector<std::string> SiteArchives(const std::string& programFolder, const std::string& URL,
                                      const std::string& login) {
  // The name's date is all that differs between a site's archives; the prefix and the end are
  // the site's own, so another site's archives or a user's file never match.
  const std::string prefix = ArchiveNamePrefix(URL, login);
  const DirHandle dir = OpenDir(programFolder.c_str());
  if (!dir) throw EInOutError::FromErrno(errno, programFolder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!IsDatedName(name, prefix, kArchiveEnd)) continue;
    if (PlainFileSize(programFolder + std::string(name))) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<RetentionStep> RemoveOldArchives(const std::string& programFolder,
                                             const std::string& URL, const std::string& dateStamp,
                                             int keep, const std::string& login) {
  std::vector<RetentionStep> steps;
  if (keep < 1) return steps;
  try {
    Prune(steps, programFolder, URL, dateStamp, keep, login);
  } catch (const EInOutError& e) {
    // The folder could not be read: today's archive is saved all the same.
    steps.push_back(RetentionStep{false, T().warning + T().held1 + Win1251Text::FromListBytes(URL) +
                                             T().noPruning + e.Message()});
  }
  return steps;
}

}  // namespace keepstow
