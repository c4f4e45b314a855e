/*
 * Builds the history's paths and checks what stands at them before a database is opened.
 * RegularFileStandsAt does the looking, and RefuseSpecialCompanions applies it to the names beside
 * the database. Problems leave as HistoryError with UTF-8 text.
 */
#include "history/history_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/file_kind.h"
#include "base/system_error_text.h"
#include "base/win1251.h"
#include "history/history_error.h"

namespace keepstow::history {

namespace {}  // namespace

std::string FolderFilePath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder adds no '/', which would otherwise make the path absolute; the bare name is
  // then relative to the current directory.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string HistoryPath(std::string_view folder) {
  return FolderFilePath(folder, kHistoryFileName);
}

std::string SystemErrorUtf8(int err) {
  return Utf8FromWin1251(SystemErrorText(err));
}

std::string NotRegularFileText(mode_t mode) {
  return "здесь " + std::string(FileKindWord(mode)) + ", а не обычный файл";
}

bool RegularFileStandsAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // Only ENOENT counts as absent. Any other failure, such as a folder that may not be searched,
    // throws, since it does not show that the name is free.
    if (errno == ENOENT) return false;
    throw HistoryError(path, SystemErrorUtf8(errno));
  }
  if (!S_ISREG(info.st_mode)) throw HistoryError(path, NotRegularFileText(info.st_mode));
  return true;
}

void RefuseSpecialCompanions(const std::string& databasePath) {
  for (const std::string_view suffix : kHistoryCompanionSuffixes) {
    // The result is dropped on purpose: a missing companion is as acceptable as a regular one, and
    // only the exception matters.
    RegularFileStandsAt(databasePath + std::string(suffix));
  }
}

}  // namespace keepstow::history
