#include "app/common/work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/common/program_values.h"
#include "base/errors.h"

namespace keepstow {

WorkFolder ChooseWorkFolder(const std::string& programFolder, const std::string& home) {
  if (::access(programFolder.c_str(), W_OK) == 0) return {programFolder, true};
  std::string path = home;
  if (!path.ends_with('/')) path += '/';
  path += "Keepstow";
  // Created private: the list names every site and login the user keeps.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw KeepstowError("Cannot create folder " + path + ": " + std::strerror(errno));
  }
  return {path + '/', false};
}

WorkFolder ChooseWorkFolder() {
  const char* home = std::getenv("HOME");
  return ChooseWorkFolder(ProgramFolder(), home != nullptr ? home : "");
}

std::string WorkFolderNote(const WorkFolder& folder) {
  return "Папка программы недоступна для записи: список сайтов и резервные копии хранятся в " +
         folder.path;
}

}  // namespace keepstow
