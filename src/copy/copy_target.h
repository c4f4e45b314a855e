#pragma once

#include <optional>
#include <string>

#include "base/win1251_text.h"

namespace keepstow {

// Where the second copies go: a place in rclone's own syntax ("REMOTE:PATH", a remote of the
// user's rclone configuration or of RCLONE_CONFIG_<NAME>_* variables, or ":backend,...:PATH"),
// and the rclone program that gets them there.
struct CopyTarget {
  std::string rclone = "rclone";
  std::string remote;

  // The place of a file of that name in the target's folder.
  std::string FileAt(const std::string& fileName) const;
  // The place as messages show it: parameters written into it (which may hold a password) cut.
  Win1251Text Shown() const;
  // The same in UTF-8: the name the history and the status know the place by.
  std::string ShownUtf8() const;
  // The parameters written into the place, from the comma after the remote's name to the ':'
  // that ends them (",host=h,pass='p'"); empty when there are none.
  std::string Parameters() const;
};

// Why a --copy-to place cannot be one, or nothing when it can.
std::optional<Win1251Text> CopyPlaceRefusal(const std::string& remote);

}  // namespace keepstow
