#include "support/temp_folder.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace keepstow::testing {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/keepstow-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken write access away: give it back so the folder can go.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::WriteArchive(std::string_view name, std::string_view bytes) const {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  for (const unsigned char byte : digest) {
    line += kHex[byte >> 4];
    line += kHex[byte & 0xF];
  }
  line += "  " + std::string(name) + "\n";
  Write(std::string(name) + ".sha256", line);
  Write(name, bytes);
}

void TempFolder::Write(std::string_view name, std::string_view bytes) const {
  // The user's own, as the program makes its files: a list with passwords in it is refused
  // when others may read it.
  const int fd = ::open(File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + File(name));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + File(name));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

std::string TempFolder::Read(std::string_view name) const {
  std::ifstream in(File(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + File(name));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::Has(std::string_view name) const {
  return std::filesystem::exists(File(name));
}

int OpenFileCount() {
  // Files only: sockets and the event loop's own descriptors come and go by themselves.
  int count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    const auto target = std::filesystem::read_symlink(it->path(), ignored);
    if (!ignored && target.is_absolute() && !target.string().starts_with("/dev/")) ++count;
  }
  return count;
}

}  // namespace keepstow::testing
