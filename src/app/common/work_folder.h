#pragma once

#include <string>

namespace keepstow {

// Where the program keeps sites.ini, its copy, the lock and the archives.
struct WorkFolder {
  std::string path;  // native, ends with a separator
  bool own = true;   // the program's own folder (a portable copy)
};

// The program's own folder when its user may write there; otherwise (an installed program)
// the folder "Keepstow" in home, made on first use, readable by its user alone. Raises the
// file error when that folder cannot be made.
WorkFolder ChooseWorkFolder(const std::string& programFolder, const std::string& home);

// The same for this process: its executable's folder and $HOME.
WorkFolder ChooseWorkFolder();

// What the window says once at start when it works in the user's folder (UTF-8).
std::string WorkFolderNote(const WorkFolder& folder);

}  // namespace keepstow
