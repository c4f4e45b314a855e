#include "app/console/metrics_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/system_error_text.h"
#include "base/unique_fd.h"
#include "base/win1251.h"

namespace keepstow {

namespace {

// 0 when all of it was written, else the errno.
int WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// 0 when the text stands at path, else the errno.
int ReplaceFile(const std::string& path, const std::string& text) {
  // Beside the file, so that the rename stays on one file system; a collector reads only the
  // names that end in ".prom", so it never sees this one.
  std::string fresh = path + ".XXXXXX";
  const UniqueFd file(::mkostemp(fresh.data(), O_CLOEXEC));
  if (!file.Valid()) return errno;
  int error = ::fchmod(file.Get(), 0644) == 0 ? 0 : errno;
  if (error == 0) error = WriteWhole(file.Get(), text);
  if (error == 0 && ::fsync(file.Get()) != 0) error = errno;
  if (error == 0 && ::rename(fresh.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(fresh.c_str());
  return error;
}

}  // namespace

std::optional<std::string> WriteMetricsFile(const std::string& path, const std::string& text) {
  const int error = ReplaceFile(path, text);
  if (error == 0) return std::nullopt;
  return "keepstow-run: внимание: файл метрик «" + path +
         "» не записан: " + Utf8FromWin1251(SystemErrorText(error));
}

}  // namespace keepstow
