#include "app/common/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace keepstow::testing {
namespace {

// What an ordinary user's program chooses, with the mode of the folder chosen, or its failure.
std::string ChoiceOfAnOrdinaryUser(const std::string& programFolder, const std::string& home) {
  return ErrorAsUnprivileged([&] {
    const WorkFolder chosen = ChooseWorkFolder(programFolder, home);
    struct stat info {};
    ::stat(chosen.path.c_str(), &info);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    throw std::runtime_error(chosen.path + (chosen.own ? " own " : " home ") + mode);
  });
}

TEST(WorkFolder, APortableCopyKeepsItsOwnFolderAndAnInstallUsesOneInHome) {
  // The folders below are made by root for an ordinary user; as that user they would be ours.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const TempFolder root;
  // Modes set outright: the umask would take the others' write permission away.
  const auto makeFolder = [&](const char* name, mode_t mode) {
    ::mkdir(root.File(name).c_str(), 0700);
    ::chmod(root.File(name).c_str(), mode);
  };
  const auto makeFile = [&](const char* name) {
    std::fclose(std::fopen(root.File(name).c_str(), "w"));
  };
  ::chmod(root.Path().c_str(), 0755);
  makeFolder("home", 0777);
  makeFolder("home/.local", 0777);
  makeFolder("home/.local/bin", 0777);  // the user's own prefix: writable, but an install
  makeFolder("usr", 0755);
  makeFolder("usr/local", 0755);
  makeFolder("usr/local/bin", 0755);  // the user may not write here
  makeFolder("portable", 0777);       // a copy in a folder the user may write
  makeFolder("stick", 0777);
  makeFolder("stick/bin", 0777);  // a copy that says so with its list, whatever the folder's name
  makeFile("stick/bin/sites.ini");
  makeFolder("cd", 0755);  // read-only, marked portable
  makeFile("cd/keepstow.portable");
  makeFolder("locked-home", 0755);
  const std::string home = root.File("home");
  const std::string inHome = home + "/Keepstow/ home 700";
  struct Case {
    std::string what, programFolder, home, choice;
  };
  const std::vector<Case> cases = {
      {"~/.local/bin, first start", root.File("home/.local/bin/"), home, inHome},
      {"~/.local/bin, the folder there already", root.File("home/.local/bin"), home + "/", inHome},
      {"/usr/local/bin", root.File("usr/local/bin/"), home, inHome},
      {"portable", root.File("portable/"), home, root.File("portable/") + " own 777"},
      {"portable in a bin folder with its list", root.File("stick/bin/"), home,
       root.File("stick/bin/") + " own 777"},
      {"portable by its mark, read-only", root.File("cd/"), home, root.File("cd/") + " own 755"},
      {"installed, a home the user cannot write", root.File("usr/local/bin/"),
       root.File("locked-home"),
       "Cannot create folder " + root.File("locked-home") + "/Keepstow: Permission denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoiceOfAnOrdinaryUser(c.programFolder, c.home), c.choice) << c.what;
  }
}

}  // namespace
}  // namespace keepstow::testing
