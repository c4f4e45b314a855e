#pragma once

#include <string>

namespace keepstow {

// Where the program keeps sites.ini, its copy, the lock and the archives.
struct WorkFolder {
  std::string path;  // native, ends with a separator
  bool own = true;   // the program's own folder (a portable copy)
};

// Both programs share this rule, so that a nightly run finds the list the window keeps.
// A portable copy works in its own folder: one that holds sites.ini or keepstow.portable, or
// that its user may write and that is not named "bin". Any other program is installed and works
// in the folder "Keepstow" in home, made on first use, readable by its user alone. Raises the
// file error when that folder cannot be made.
WorkFolder ChooseWorkFolder(const std::string& programFolder, const std::string& home);

// The same for this process: its executable's folder and $HOME.
WorkFolder ChooseWorkFolder();

// What the window says once at start when it works in the user's folder (UTF-8).
std::string WorkFolderNote(const WorkFolder& folder);

}  // namespace keepstow
