/*
 * Reads, checks and rewrites the settings file in the program folder. Reading and writing both go
 * through FileLines and Parse, so a line the reader refuses also stops a rewrite, before the
 * temporary file is opened. Parse checks a line's form and name; what a value means is left to
 * callers, with SettingSaysYes for yes-or-no ones. A rewrite builds the new contents in memory,
 * writes them beside the old file and renames over it, so a failure on the way leaves the old
 * settings in place.
 */
#include "app/common/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/system_error_text.h"
#include "base/win1251.h"

namespace keepstow {

namespace {

// Dropping "\r" as well lets files with Windows line ends parse, since FileLines splits at "\n"
// alone.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Bytes outside A to Z pass unchanged, so UTF-8 text stays whole.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string ErrorText(int error) {
  return Utf8FromWin1251(SystemErrorText(error));
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  if (!in) {
    // A missing file counts as an empty one, which also lets WriteSettings create it.
    if (errno == ENOENT) return lines;
    throw SettingsFileError("Файл настроек " + path + " не читается: " + ErrorText(errno));
  }
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  // getline also stops at a read error; without this check a half-read file would pass as
  // complete, and WriteSettings would drop the rest.
  if (in.bad()) {
    throw SettingsFileError("Файл настроек " + path + " не читается: " + ErrorText(errno));
  }
  return lines;
}

// "name = value" as the reader sees it; nothing for a line that holds no setting.
struct Parsed {
  bool setting = false;
  std::string name;
  std::string value;
};

Parsed Parse(const std::string& programFolder, const std::string& raw, int number) {
  const std::string line = Trimmed(raw);
  if (line.empty() || line.starts_with('#') || line.starts_with(';') ||
      (line.starts_with('[') && line.ends_with(']'))) {
    return {};
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) {
    throw SettingsFileError(SettingsLineError(
        programFolder, number, "нужна строка вида «параметр = значение», а не «" + line + "»"));
  }
  // Splits at the first "=", so a value may hold more of them: "Ping-URL = a?b=c" gives "ping-url"
  // and "a?b=c". A "#" after the value is part of it.
  Parsed parsed{true, LowerAscii(Trimmed(line.substr(0, equals))),
                Trimmed(line.substr(equals + 1))};
  const std::vector<std::string>& names = SettingNames();
  if (std::find(names.begin(), names.end(), parsed.name) == names.end()) {
    throw SettingsFileError(
        SettingsLineError(programFolder, number, "неизвестный параметр «" + parsed.name + "»"));
  }
  if (parsed.value.empty()) {
    throw SettingsFileError(
        SettingsLineError(programFolder, number, parsed.name + ": нужно значение"));
  }
  return parsed;
}

}  // namespace

std::string SettingsFilePath(const std::string& programFolder) {
  return programFolder + "keepstow.conf";
}

const std::vector<std::string>& SettingNames() {
  static const std::vector<std::string> names = {
      "keep",     "copy-to",      "copy-keep",       "rclone",  "max-age",
      "jobs",     "keep-going",   "site-time-limit", "retries", "retry-delay",
      "ping-url", "metrics-file", "limit-rate"};
  return names;
}

std::string SettingsLineError(const std::string& programFolder, int line, const std::string& what) {
  return "Файл настроек " + SettingsFilePath(programFolder) + ", строка " + std::to_string(line) +
         ": " + what;
}

std::vector<SettingLine> ReadSettingsFile(const std::string& programFolder) {
  std::vector<SettingLine> settings;
  const std::vector<std::string> lines = FileLines(SettingsFilePath(programFolder));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    Parsed parsed = Parse(programFolder, lines[i], number);
    if (parsed.setting) {
      settings.push_back({number, std::move(parsed.name), std::move(parsed.value)});
    }
  }
  return settings;
}

bool SettingSaysYes(const std::string& programFolder, const SettingLine& setting) {
  const std::string value = LowerAscii(setting.value);
  for (const char* yes : {"yes", "true", "on", "1", "да"}) {
    if (value == yes) return true;
  }
  for (const char* no : {"no", "false", "off", "0", "нет"}) {
    if (value == no) return false;
  }
  throw SettingsFileError(
      SettingsLineError(programFolder, setting.line,
                        setting.name + ": нужно «да» или «нет», а не «" + setting.value + "»"));
}

// The names given are compared as they stand with lowercased names from the file, so they must be
// in lower case.
void WriteSettings(const std::string& programFolder,
                   const std::vector<std::pair<std::string, std::string>>& settings) {
  const std::string path = SettingsFilePath(programFolder);
  std::vector<std::string> lines = FileLines(path);
  std::vector<bool> written(settings.size(), false);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Parsed parsed = Parse(programFolder, lines[i], static_cast<int>(i) + 1);
    const auto given = std::find_if(settings.begin(), settings.end(), [&](const auto& s) {
      return parsed.setting && s.first == parsed.name;
    });
    if (given == settings.end()) {
      // The raw line goes back, not the trimmed one, so its spacing survives.
      kept.push_back(lines[i]);
      continue;
    }
    // With "keep" given as "5", the lines "keep = 7", "# note", "keep = 9" become "keep = 5", "#
    // note"; with an empty value the note alone is left.
    const std::size_t index = static_cast<std::size_t>(given - settings.begin());
    // The first line of the name takes the new value; any later one of it goes.
    if (!written[index] && !given->second.empty())
      kept.push_back(given->first + " = " + given->second);
    written[index] = true;
  }
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (!written[i] && !settings[i].second.empty()) {
      kept.push_back(settings[i].first + " = " + settings[i].second);
    }
  }
  std::ostringstream text;
  for (const std::string& line : kept) text << line << '\n';
  const std::string bytes = text.str();

  const std::string temporary = path + ".new";
  // Mode 0600 applies only when open creates the file; the fchmod below covers a leftover one.
  // O_NOFOLLOW makes open fail if a symbolic link stands at that name.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Always throws, so nothing after a call to it runs. The error comes in as a value because close
  // and unlink may change errno.
  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    throw SettingsFileError("Файл настроек " + path + " не записан: " + ErrorText(error));
  };
  if (fd < 0) fail(errno);
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = errno;
      ::close(fd);
      fail(error);
    }
    // A write may take fewer bytes than asked; the next one goes on from here.
    done += static_cast<std::size_t>(put);
  }
  // Flushed before the rename, so that the file's real name is not given to contents still waiting
  // to reach the disk.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  if (::close(fd) != 0) fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
}

}  // namespace keepstow
