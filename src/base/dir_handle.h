#pragma once

#include <dirent.h>

#include <memory>

namespace keepstow {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// An open directory stream that closes itself; empty when the directory could not be opened.
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// opendir under a handle; errno tells why when the handle is empty.
inline DirHandle OpenDir(const char* path) {
  return DirHandle(::opendir(path));
}

}  // namespace keepstow
