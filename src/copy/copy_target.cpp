#include "copy/copy_target.h"

#include "base/win1251.h"

namespace keepstow {

namespace {

// Where the remote's name and its parameters end: the first ':' after the name's own leading
// one, outside the quotes a parameter's value may be written in (":webdav,url='http://h:1':p");
// npos when there is none.
std::size_t NameEnd(const std::string& remote) {
  char quote = 0;
  for (std::size_t i = remote.starts_with(':') ? 1 : 0; i < remote.size(); ++i) {
    const char c = remote[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ':') {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string CopyTarget::FileAt(const std::string& fileName) const {
  if (remote.ends_with(':') || remote.ends_with('/')) return remote + fileName;
  return remote + "/" + fileName;
}

std::string CopyTarget::Parameters() const {
  const std::size_t end = NameEnd(remote);
  const std::size_t comma = remote.find(',');
  if (end == std::string::npos || comma == std::string::npos || comma > end) return {};
  return remote.substr(comma, end - comma);
}

Win1251Text CopyTarget::Shown() const {
  const std::string parameters = Parameters();
  if (parameters.empty()) return Win1251ForDisplay(remote);
  const std::size_t comma = remote.find(',');
  return Win1251ForDisplay(remote.substr(0, comma)) + Win1251FromUtf8(",…") +
         Win1251ForDisplay(remote.substr(comma + parameters.size()));
}

std::string CopyTarget::ShownUtf8() const {
  return Utf8FromWin1251(Shown());
}

std::optional<Win1251Text> CopyPlaceRefusal(const std::string& remote) {
  const std::size_t end = NameEnd(remote);
  // A path of this machine ("/mnt/disk", "./x") is no remote: the folder holds that copy already.
  const std::string name = remote.substr(0, std::min(end, remote.find(',')));
  if (remote.empty() || remote.starts_with('-') || end == std::string::npos || end == 0 ||
      name.find('/') != std::string::npos) {
    return Win1251FromUtf8("Место для копий ") + Win1251ForDisplay(remote) +
           Win1251FromUtf8(
               " должно быть записано как у rclone: ИМЯ:ПУТЬ, где ИМЯ — удалённое "
               "хранилище из настроек rclone");
  }
  return std::nullopt;
}

}  // namespace keepstow
