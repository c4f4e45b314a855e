#pragma once

#include <string>
#include <string_view>

namespace keepstow::testing {

// A fresh folder that is removed with everything in it. Path() ends with "/".
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + std::string(name); }

  void Write(std::string_view name, std::string_view bytes) const;
  // An archive as a run leaves it: its bytes, and beside it "<name>.sha256" with their SHA-256
  // as sha256sum writes it. name is a plain file name of the folder.
  void WriteArchive(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::string path_;
};

// Number of files (not sockets or devices) this process has open; a leaked file shows.
int OpenFileCount();

}  // namespace keepstow::testing
