#include "app/common/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/ascii_text.h"

namespace keepstow {

namespace {

// A path as a D-Bus address value: bytes outside the few it allows as they are go %-escaped.
std::string EscapedForAddress(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsAsciiDigit(c) || IsAsciiLetter(c) || c == '-' || c == '_' || c == '/' || c == '.' ||
        c == '\\' || c == '*') {
      escaped += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", byte);
      escaped += hex;
    }
  }
  return escaped;
}

}  // namespace

void FindSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime != nullptr && *runtime != '\0'
                                 ? std::string(runtime)
                                 : "/run/user/" + std::to_string(::getuid());
  const std::string bus = folder + "/bus";
  // Another user's socket would be handed our keyring requests: only our own is taken.
  struct stat info {};
  if (::stat(bus.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + EscapedForAddress(bus)).c_str(), 1);
}

}  // namespace keepstow
