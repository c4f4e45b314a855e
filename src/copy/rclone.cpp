/*
 * Runs rclone as a child program, one process a call, and turns its end into either its standard
 * output or an exception. On a failing exit code RcloneMessageLine boils its standard error down:
 * one line is picked, its stamp dropped, secrets from the target's parameters and the environment
 * blotted out. RcloneDaemon puts its own rclone's log and error answers through the same function.
 */
#include "copy/rclone.h"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string_view>

#include "base/child_program.h"
#include "base/system_error_text.h"
#include "base/win1251.h"

namespace keepstow {

namespace {

// The values of the environment's rclone settings: a remote given by RCLONE_CONFIG_<NAME>_*
// variables may carry its password or token there.
std::vector<std::string> ConfigurationValues() {
  std::vector<std::string> values;
  for (const std::string& entry : OwnEnvironment()) {
    const std::string_view text(entry);
    const std::size_t equals = text.find('=');
    // The prefix is wider than RCLONE_CONFIG_, so a secret given through another rclone variable
    // is blotted out too.
    if (!text.starts_with("RCLONE_") || equals == std::string_view::npos) continue;
    // Short values (a type, "true") would blot out ordinary words of the message.
    if (text.size() - equals - 1 >= 4) values.emplace_back(text.substr(equals + 1));
  }
  return values;
}

// An empty secret would match everywhere without end. The search goes on after the three
// asterisks, so a secret made of asterisks cannot keep matching its own replacement.
void Blot(std::string& line, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t at = line.find(secret); at != std::string::npos;
       at = line.find(secret, at + 3)) {
    line.replace(at, secret.size(), "***");
  }
}

bool IsNotice(std::string_view line) {
  return line.find(" NOTICE: ") != std::string_view::npos ||
         line.find(" INFO  : ") != std::string_view::npos ||
         line.find(" DEBUG : ") != std::string_view::npos;
}

}  // namespace

std::string RcloneMessageLine(const std::string& errors, const CopyTarget& target) {
  // The last line that is an error, else the last line with anything in it.
  std::string chosen;
  bool chosenIsError = false;
  std::size_t start = 0;
  while (start < errors.size()) {
    std::size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    std::string_view line(errors.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    const bool isError = !IsNotice(line);
    // A later error replaces an earlier one, but a notice never replaces an error: ERROR a, NOTICE
    // b gives a, while NOTICE a, NOTICE b gives b.
    if (isError || !chosenIsError) {
      chosen = std::string(line);
      chosenIsError = isError;
    }
  }
  static const std::regex stamp(
      R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (ERROR|CRITICAL|NOTICE|INFO)? *:? *)");
  chosen = std::regex_replace(chosen, stamp, "", std::regex_constants::format_first_only);
  // The parameters written into the place itself (":sftp,pass=...:" or "remote,token=...:").
  const std::string parameters = target.Parameters();
  Blot(chosen, parameters);
  // And each value alone, wherever rclone quotes one of them on its own.
  for (std::size_t at = parameters.find('='); at != std::string::npos;
       at = parameters.find('=', at + 1)) {
    std::size_t end = parameters.find(',', at);
    std::string value = parameters.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"')) {
      value = value.substr(1, value.size() - 2);
    }
    // For ",host=h,pass='abcd'" the values are h, too short to blot, and abcd, freed of its quotes
    // so that it matches where rclone prints it bare.
    if (value.size() >= 4) Blot(chosen, value);
  }
  for (const std::string& value : ConfigurationValues()) Blot(chosen, value);
  // A URL's user and password, whoever printed it.
  static const std::regex userinfo(R"(([a-zA-Z][a-zA-Z0-9+.-]*://)[^/@\s]*@)");
  chosen = std::regex_replace(chosen, userinfo, "$1***@");
  // The cut comes after the blotting: a secret cut in half would no longer match, and its first
  // part would show.
  constexpr std::size_t kMost = 300;
  if (chosen.size() > kMost) chosen = chosen.substr(0, kMost) + "…";
  return chosen;
}

// Each CopyFailed thrown here must begin with exactly the bytes of what: CopyArchives cuts that
// many off the front to put an archive's name in.
std::string RunRclone(const CopyTarget& target, const std::vector<std::string>& arguments,
                      const Win1251Text& what, std::stop_token stop) {
  std::vector<std::string> command = {target.rclone, "--ask-password=false", "-q"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProgramEnd end = RunProgram(std::move(command), OwnEnvironment(), {}, stop);
  switch (end.way) {
    case ProgramEnd::Way::Exited:
      if (end.number == 0) return end.output;
      {
        std::string line = RcloneMessageLine(end.errors, target);
        const Win1251Text why =
            line.empty() ? Win1251FromUtf8("rclone завершилась с кодом ") + Win1251Text(end.number)
                         : Win1251ForDisplay(line);
        throw CopyFailed(what + Win1251FromUtf8(": ") + why);
      }
    // No CopyFailed here: CopyArchives catches that around its sending and would note a stop as a
    // failed archive.
    case ProgramEnd::Way::Stopped: throw RunStopped();
    case ProgramEnd::Way::NotStarted:
      throw CopyFailed(what + Win1251FromUtf8(": не удалось запустить ") +
                       Win1251ForDisplay(target.rclone) + Win1251FromUtf8(": ") +
                       SystemErrorText(end.number));
    default:
      throw CopyFailed(what + Win1251FromUtf8(": rclone завершилась сигналом ") +
                       Win1251Text(end.number));
  }
}

}  // namespace keepstow
