#include "app/common/work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/common/program_values.h"
#include "base/errors.h"
#include "base/system_error_text.h"
#include "sitelist/native_path.h"

namespace keepstow {

namespace {

std::string WithSeparator(std::string folder) {
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The folder's own name: "bin" for "/usr/local/bin/".
std::string LastName(std::string folder) {
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

bool IsPortableCopy(const std::string& programFolder) {
  const std::string folder = WithSeparator(programFolder);
  if (Exists(folder + "sites.ini") || Exists(folder + "keepstow.portable")) return true;
  // A "bin" folder the user may write is ~/.local/bin or the like: an install, whose archives
  // do not belong among programs.
  return ::access(folder.c_str(), W_OK) == 0 && LastName(folder) != "bin";
}

}  // namespace

WorkFolder ChooseWorkFolder(const std::string& programFolder, const std::string& home) {
  if (IsPortableCopy(programFolder)) return {programFolder, true};
  const std::string path = WithSeparator(home) + "Keepstow";
  // Created private: the list names every site and login the user keeps.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw KeepstowError("Cannot create folder " + PathForDisplay(path) + ": " +
                        SystemErrorText(errno));
  }
  return {path + '/', false};
}

WorkFolder ChooseWorkFolder() {
  const char* home = std::getenv("HOME");
  return ChooseWorkFolder(ProgramFolder(), home != nullptr ? home : "");
}

std::string WorkFolderNote(const WorkFolder& folder) {
  return "Программа установлена: список сайтов и резервные копии хранятся в " + folder.path;
}

}  // namespace keepstow
