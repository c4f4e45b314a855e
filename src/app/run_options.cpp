/*
 * Turns the command line into a RunOptions, or throws UsageError saying what is wrong.
 * ParseRunOptions walks the arguments once, splitting "--name=value", and two lambdas enforce
 * whether an option takes a value; CountIn and HoursIn convert and range-check the numbers. Checks
 * that depend on several options wait until the walk is over, so the order of arguments does not
 * matter to them.
 */
#include "app/run_options.h"

#include <charconv>

namespace keepstow {

namespace {

int CountIn(const std::string& option, const std::string& text, int lowest, int highest) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed: "12x" stops at the x and is refused, as are an empty text, a
  // leading plus or blank, and a number too large for int.
  if (error != std::errc() || stop != end || value < lowest || value > highest) {
    throw UsageError(option + " needs a number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", not '" + text + "'");
  }
  return value;
}

// Hours as a positive decimal number ("12", "0.5"), up to a year.
std::chrono::milliseconds HoursIn(const std::string& option, const std::string& text) {
  double hours = 0;
  const char* end = text.data() + text.size();
  // The fixed format knows no exponent, so "1e3" stops at the e and is refused.
  const auto [stop, error] = std::from_chars(text.data(), end, hours, std::chars_format::fixed);
  const double milliseconds = hours * 3600 * 1000;
  // The negated test also refuses NaN, which is not greater than anything. A tiny value such as
  // 0.0000001 hours comes to 0.00036 ms and is refused too, since the cast below would cut it to a
  // zero limit.
  if (error != std::errc() || stop != end || !(hours > 0) || hours > 24 * 366 || milliseconds < 1) {
    throw UsageError(option + " needs a number of hours above 0, up to a year, not '" + text + "'");
  }
  return std::chrono::milliseconds(static_cast<long long>(milliseconds));
}

}  // namespace

// The limits in this text are written by hand, so a change to kMostJobs or to the ranges in
// ParseRunOptions has to be repeated here.
const char* RunUsage() {
  return "Usage: keepstow-run [OPTION]...\n"
         "       keepstow-run --verify [OPTION]... [FILE]...\n"
         "\n"
         "Downloads today's backup archive of every site listed in sites.ini, skipping the\n"
         "sites already saved today. The log goes to standard output, failures to standard\n"
         "error; exit status 0 when every site is saved, 1 when any failed, 2 on a usage error.\n"
         "With --verify it checks saved archives instead, one line for each.\n"
         "\n"
         "  --folder DIR   the folder of sites.ini and the archives (default: this program's)\n"
         "  --keep-going   go on with the next site after a failure\n"
         "  --keep N       keep only each site's N newest archives, deleting older ones\n"
         "  --jobs N       fetch up to N sites at once (1 to 16, default 1); with --verify,\n"
         "                 check N archives at once (default: one per processor)\n"
         "  --site-time-limit HOURS  give up on a site whose backup takes longer, from\n"
         "                 its first connection to the archive's last byte (default: 12)\n"
         "  --quiet        print only warnings and failures, and then the summary\n"
         "  --password-command CMD  run CMD (by the shell) for each password that sites.ini\n"
         "                 does not hold, with KEEPSTOW_SITE and KEEPSTOW_LOGIN set; the first\n"
         "                 line it prints is the password\n"
         "  --verify [FILE]...  check the folder's archives (or the FILEs): gzip and tar\n"
         "                 complete, SHA-256 as in their .sha256; exit status 1 if any is bad\n"
         "  --help         show this text\n";
}

RunOptions ParseRunOptions(const std::vector<std::string>& arguments) {
  RunOptions options;
  std::vector<std::string> files;  // only with --verify
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Splits at the first equals sign only, so a value may hold others: "--folder=a=b" gives
    // "a=b".
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto takesValue = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 == arguments.size()) throw UsageError(name + " needs a value");
      // Advances the loop's own index, so the value is not parsed as an argument of its own
      // afterwards.
      return arguments[++i];
    };
    const auto takesNone = [&] {
      if (value) throw UsageError(name + " takes no value");
    };
    if (name == "--help" || name == "-h") {
      takesNone();
      // The walk goes on after --help, so a bad argument later still throws.
      options.Help = true;
    } else if (name == "--folder") {
      options.Folder = takesValue();
      if (options.Folder->empty()) throw UsageError("--folder needs a folder");
    } else if (name == "--keep-going") {
      takesNone();
      options.KeepGoing = true;
    } else if (name == "--quiet") {
      takesNone();
      options.Quiet = true;
    } else if (name == "--jobs") {
      options.Jobs = CountIn(name, takesValue(), 1, kMostJobs);
    } else if (name == "--site-time-limit") {
      options.SiteTimeLimit = HoursIn(name, takesValue());
    } else if (name == "--keep") {
      options.Keep = CountIn(name, takesValue(), 1, 100000);
    } else if (name == "--password-command") {
      options.PasswordCommand = takesValue();
      if (options.PasswordCommand->empty()) throw UsageError("--password-command needs a command");
    } else if (name == "--verify") {
      takesNone();
      options.Verify = true;
    } else if (!name.starts_with("-")) {
      // Kept until the end because --verify may follow the files it applies to.
      files.push_back(arguments[i]);
    } else {
      throw UsageError("unknown argument '" + arguments[i] + "'");
    }
  }
  if (!options.Verify && !files.empty()) throw UsageError("unknown argument '" + files[0] + "'");
  // Keep is above 0 only when --keep was given, as CountIn accepts nothing below 1 for it.
  if (options.Verify && (options.KeepGoing || options.Keep > 0)) {
    throw UsageError("--verify takes neither --keep nor --keep-going");
  }
  options.VerifyFiles = std::move(files);
  return options;
}

}  // namespace keepstow
