/*
 * Finds a site's dated archives in a folder and deletes the ones beyond the number to keep.
 * SiteArchives lists them oldest first, ChooseOldArchives decides from that list without touching
 * the disk, and RemoveOldArchives carries the choice out and reports each deletion or warning as a
 * step. The choice relies on the sorted order, so a list from elsewhere must go through SortByDay
 * first. Nothing is chosen for removal unless an archive dated today is in the list.
 */
#include "folder/archive_retention.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "base/dir_handle.h"
#include "base/errors.h"
#include "base/win1251.h"
#include "folder/shrink_warning.h"
#include "integrity/checksum_file.h"

namespace keepstow {

namespace {

void RemoveFile(const std::string& path) {
  // A file already gone counts as removed, so an archive without a checksum file beside it raises
  // no warning.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError::FromErrno(errno, path);
}

Win1251Text Shown(const std::string& fileName) {
  return Win1251ForDisplay(fileName);
}

Win1251Text Warning(const char* utf8) {
  return Win1251FromUtf8("Внимание: ") + Win1251FromUtf8(utf8);
}

}  // namespace

std::vector<DatedArchive> SiteArchives(const std::string& folder, const ArchiveNaming& naming) {
  const DirHandle dir = OpenDir(folder.c_str());
  if (!dir) throw FileError::FromErrno(errno, folder);
  std::vector<DatedArchive> archives;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    const std::optional<std::chrono::sys_days> day = naming.DayOf(name);
    if (!day) continue;
    struct stat info {};
    // lstat does not follow links, so a link or folder with a fitting name is neither counted nor
    // deleted. The folder must end with a separator, as the name is simply appended.
    if (::lstat((folder + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    archives.push_back(DatedArchive{name, *day, static_cast<std::uint64_t>(info.st_size)});
  }
  SortByDay(archives);
  return archives;
}

void SortByDay(std::vector<DatedArchive>& archives) {
  std::sort(archives.begin(), archives.end(), [](const DatedArchive& a, const DatedArchive& b) {
    // The name settles ties within a day, so the order does not depend on how the folder was read.
    return a.day != b.day ? a.day < b.day : a.fileName < b.fileName;
  });
}

RetentionChoice ChooseOldArchives(const Win1251Text& siteName,
                                  const std::vector<DatedArchive>& archives,
                                  std::chrono::sys_days today, int keep) {
  RetentionChoice choice;
  // A limit below 1 turns removal off; it does not mean "keep none".
  if (keep < 1) return choice;
  const auto warn = [&](const Win1251Text& text) { choice.warnings.push_back(text); };

  // These point into the caller's vector, which must stay unchanged while they are in use.
  std::vector<const DatedArchive*> current, older;  // newest first
  Win1251Text later;
  for (const DatedArchive& archive : archives) {
    if (archive.day > today)
      later = (later.Empty() ? later : later + ", ") + Shown(archive.fileName);
  }
  for (auto archive = archives.rbegin(); archive != archives.rend(); ++archive) {
    if (archive->day <= today) (archive->day == today ? current : older).push_back(&*archive);
  }
  if (!later.Empty()) {
    warn(Warning("архивы сайта ") + siteName +
         Win1251FromUtf8(" с датой позже сегодняшней не учтены и не удалены: ") + later);
  }
  // Without today's archive in place there is nothing to stand in for the old ones.
  if (current.empty()) return choice;

  // All of today's archives stay, even beyond the limit, and use up places: with keep at 3 and one
  // from today, two older ones stay.
  std::set<const DatedArchive*> kept(current.begin(), current.end());
  for (const DatedArchive* archive : older) {
    if (kept.size() >= static_cast<std::size_t>(keep)) break;
    kept.insert(archive);
  }
  std::uint64_t largest = 0;
  for (const DatedArchive* archive : older) largest = std::max(largest, archive->size);
  // The reference: the newest archive that is at least half the largest older one. Most nights
  // that is today's, already kept.
  const DatedArchive* reference = nullptr;
  for (const auto* group : {&current, &older}) {
    for (const DatedArchive* archive : *group) {
      // With 10 MB today and older ones of 20, 60 and 100 MB, newest first, the 60 MB archive is
      // the reference, since 60 * 2 reaches 100 and 20 * 2 does not. With no older ones largest is
      // 0 and today's matches at once.
      if (!reference && archive->size * 2 >= largest) reference = archive;
    }
  }
  // The insert succeeds only for an archive the limit would have dropped, so the warning appears
  // just when an extra one is kept.
  if (reference && kept.insert(reference).second) {
    // An empty archive counts as one byte, so the ratio is never taken against zero.
    const std::uint64_t todaySize = std::max<std::uint64_t>(current.front()->size, 1);
    warn(Warning("сегодняшний архив сайта ") + siteName + Win1251FromUtf8(" в ") +
         Win1251Text::FromAscii(TimesSmaller(largest, todaySize)) +
         Win1251FromUtf8(" раз меньше самого большого из прежних, поэтому сохраняется и архив ") +
         Shown(reference->fileName) +
         Win1251FromUtf8(" как образец. Если сайт действительно стал меньше, удалите этот архив "
                         "вручную, и старые архивы снова будут удаляться как обычно"));
  }
  for (auto archive = older.rbegin(); archive != older.rend(); ++archive) {
    if (!kept.contains(*archive)) choice.toRemove.push_back((*archive)->fileName);
  }
  return choice;
}

std::vector<RetentionStep> RemoveOldArchives(const std::string& folder, const Win1251Text& siteName,
                                             const std::vector<DatedArchive>& archives,
                                             std::chrono::sys_days today, int keep) {
  const RetentionChoice choice = ChooseOldArchives(siteName, archives, today, keep);
  std::vector<RetentionStep> steps;
  for (const Win1251Text& warning : choice.warnings) steps.push_back({false, {}, warning});
  for (const std::string& fileName : choice.toRemove) {
    const std::string path = folder + fileName;
    // The archive first: one that cannot go keeps its checksum file beside it.
    std::string failing = fileName;
    try {
      RemoveFile(path);
      // From here a failure concerns the checksum file, so the warning names that one.
      failing += std::string(kChecksumSuffix);
      RemoveFile(path + std::string(kChecksumSuffix));
    } catch (const FileError& e) {
      steps.push_back({false,
                       {},
                       Warning("не удалось удалить старую резервную копию ") + Shown(failing) +
                           ": " + e.Message()});
      // One archive that cannot be deleted does not stop the rest.
      continue;
    }
    steps.push_back(RetentionStep{true, fileName, {}});
  }
  return steps;
}

}  // namespace keepstow
