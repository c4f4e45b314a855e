/*
 * Checks the command line parser from both sides: what a list of arguments becomes in RunOptions,
 * and which lists end in UsageError. An option's value may follow as the next argument or after
 * "=". Some rules depend on the whole list, since an option can be valid alone and refused beside
 * --verify or --status, so accepted and refused combinations have to be read together. Options
 * left out keep a default or stay empty, which lets the caller tell "not given" from a chosen
 * value.
 */
#include "app/console/run_options.h"

#include <gtest/gtest.h>

namespace keepstow {
namespace {

// Both lists below hold the same options in different order and spelling and must give equal
// results. The "=" inside "/srv/b=k" shows that only the first "=" separates name from value.
TEST(RunOptions, ValuesTakenInEitherSpellingAndInAnyOrder) {
  const RunOptions none = ParseRunOptions({});
  EXPECT_FALSE(none.Folder || none.KeepGoing || none.Quiet || none.Help || none.Version);
  EXPECT_TRUE(ParseRunOptions({"--version"}).Version);
  EXPECT_EQ(none.Keep, 0);
  EXPECT_FALSE(none.Jobs);

  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--folder", "/srv/b=k", "--keep", "7", "--quiet", "--keep-going", "--jobs", "16"},
           {"--jobs=16", "--keep-going", "--keep=7", "--folder=/srv/b=k", "--quiet"},
       }) {
    const RunOptions options = ParseRunOptions(arguments);
    EXPECT_EQ(options.Folder, "/srv/b=k");
    EXPECT_EQ(options.Keep, 7);
    EXPECT_EQ(options.Jobs, 16);
    EXPECT_TRUE(options.KeepGoing && options.Quiet && !options.Help);
  }
  using std::chrono::milliseconds;
  EXPECT_EQ(none.SiteTimeLimit, std::chrono::hours(12));
  EXPECT_EQ(ParseRunOptions({"--site-time-limit", "3"}).SiteTimeLimit, std::chrono::hours(3));
  EXPECT_EQ(ParseRunOptions({"--site-time-limit=0.5"}).SiteTimeLimit, std::chrono::minutes(30));
  // The limit is given in hours, fractions allowed, and kept to the millisecond: 0.0005 h * 3600 =
  // 1.8 s. The refused 0.0000001 h would be 0.36 ms, less than one such step.
  EXPECT_EQ(ParseRunOptions({"--site-time-limit", "0.0005"}).SiteTimeLimit, milliseconds(1800));
  EXPECT_EQ(none.Retries, 2);
  EXPECT_EQ(none.RetryDelay, std::chrono::seconds(60));
  // Zero is a valid choice for retries, distinct from the default of 2.
  const RunOptions retries = ParseRunOptions({"--retries", "0", "--retry-delay=3600"});
  EXPECT_EQ(retries.Retries, 0);
  EXPECT_EQ(retries.RetryDelay, std::chrono::seconds(3600));
  EXPECT_EQ(ParseRunOptions({"--retries=10", "--retry-delay", "0"}).Retries, 10);
  // A folder whose name starts like an option is still the folder.
  EXPECT_EQ(ParseRunOptions({"--folder", "--quiet"}).Folder, "--quiet");
}

// The command stays one string with its quotes, "$" and "=" untouched; the parser neither splits
// nor expands it.
TEST(RunOptions, APasswordCommandIsTakenWhole) {
  const std::string lookup = "secret-tool lookup site \"$KEEPSTOW_SITE\" login x=1";
  EXPECT_EQ(ParseRunOptions({"--password-command", lookup}).PasswordCommand, lookup);
  EXPECT_EQ(ParseRunOptions({"--password-command=" + lookup}).PasswordCommand, lookup);
  EXPECT_FALSE(ParseRunOptions({}).PasswordCommand);
  // An empty command is refused in both spellings, just like a missing one.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--password-command"}, {"--password-command", ""}, {"--password-command="}}) {
    EXPECT_THROW(ParseRunOptions(arguments), UsageError) << arguments.back();
  }
}

TEST(RunOptions, PingAddressAndMetricsFile) {
  const RunOptions options = ParseRunOptions(
      {"--ping-url", "https://hc.example/ping/abc?create=1", "--metrics-file=/var/lib/k.prom"});
  EXPECT_EQ(options.PingUrl, "https://hc.example/ping/abc?create=1");
  EXPECT_EQ(options.MetricsFile, "/var/lib/k.prom");
  // The scheme is matched without regard to case, but the address is kept as it was typed. A port
  // without a path is enough.
  EXPECT_EQ(ParseRunOptions({"--ping-url=HTTP://127.0.0.1:8080"}).PingUrl, "HTTP://127.0.0.1:8080");
}

// The suffix may be in either case, and a bare number means bytes. "1024G" (2^40) is the largest
// rate accepted, as 1025G is refused below. The expected values for G are built from ull because 2
// << 30 does not fit an int.
TEST(RunOptions, LimitRateInBytesAndUnitsOf1024) {
  for (const auto& [text, bytes] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"1", 1},
                                                          {"500K", 500 * 1024},
                                                          {"50M", 50 * 1024 * 1024},
                                                          {"2g", 2ull << 30},
                                                          {"1024G", 1ull << 40}}) {
    EXPECT_EQ(ParseRunOptions({"--limit-rate", text}).LimitRate, bytes) << text;
  }
  EXPECT_FALSE(ParseRunOptions({}).LimitRate);
}

// The colon in 'p:w' is quoted, so it does not end the parameters: everything between ":sftp," and
// ":dir" is replaced by the ellipsis. RunOptions itself keeps the place as given; CopyPlaceOf
// makes the text for display.
TEST(RunOptions, ACopyPlaceInRclonesOwnSyntax) {
  const RunOptions options = ParseRunOptions(
      {"--copy-to", "cloud:sites/nightly", "--copy-keep=30", "--rclone", "/opt/rc"});
  EXPECT_EQ(options.CopyTo, "cloud:sites/nightly");
  EXPECT_EQ(options.CopyKeep, 30);
  EXPECT_EQ(options.Rclone, "/opt/rc");
  EXPECT_EQ(CopyPlaceOf(options), "cloud:sites/nightly");
  // Parameters written into the place may hold a password: the status and history never show them.
  EXPECT_EQ(CopyPlaceOf(ParseRunOptions({"--copy-to=:sftp,host=h,pass='p:w':dir"})), ":sftp,…:dir");
  // A place may end at its colon, with no path. --status accepts the place but refuses --copy-keep
  // beside it.
  EXPECT_EQ(ParseRunOptions({"--status", "--copy-to", "cloud:"}).CopyTo, "cloud:");
  EXPECT_EQ(ParseRunOptions({"--max-age", "5"}).MaxAgeDays, 5) << "the notice's age, in a run";
}

TEST(RunOptions, VerifyTakesFilesAnywhereAndJobs) {
  const RunOptions folder = ParseRunOptions({"--verify", "--folder", "/srv/b"});
  EXPECT_TRUE(folder.Verify);
  EXPECT_TRUE(folder.VerifyFiles.empty());
  EXPECT_FALSE(folder.Jobs) << "each use has its own default";
  // A bare word counts as a file only with --verify, yet may stand before it, so it can be judged
  // only once the whole list is read. Files keep their given order.
  const RunOptions files = ParseRunOptions({"a.tar.gz", "--verify", "--jobs=3", "b.tar.gz"});
  EXPECT_EQ(files.VerifyFiles, (std::vector<std::string>{"a.tar.gz", "b.tar.gz"}));
  EXPECT_EQ(files.Jobs, 3);
}

// With the accepted values above, these rows mark the edges: jobs 1 to 16, retries 0 to 10, retry
// delay 0 to 3600 whole seconds. A number must fill its whole argument, so " 3", "2h" and "1e3"
// fail. Switches take no value, a copy place needs a name before its colon, and --copy-keep and
// --rclone need --copy-to.
TEST(RunOptions, RefusesWhatItCannotFollow) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-x"},
           {"sites.ini"},
           {"--folder"},
           {"--folder="},
           {"--keep", "-1"},
           {"--keep", "100001"},
           {"--keep", " 3"},
           {"--keep-going=1"},
           {"--jobs", "0"},
           {"--jobs", "17"},
           {"--jobs"},
           {"--help=me"},
           {"--version=1"},
           {"--verify=yes"},
           {"--verify", "--keep-going"},
           {"--verify", "--keep", "2"},
           {"--site-time-limit", "0"},
           {"--site-time-limit", "-1"},
           {"--site-time-limit", "1e3"},
           {"--site-time-limit", "nan"},
           {"--site-time-limit", "8785"},
           {"--site-time-limit", "0.0000001"},
           {"--site-time-limit", "2h"},
           {"--site-time-limit"},
           {"--jobs", "0"},
           {"--jobs", "17"},
           {"--retries", "11"},
           {"--retries", "-1"},
           {"--retries"},
           {"--retry-delay", "3601"},
           {"--retry-delay", "1.5"},
           {"--retry-delay", "-1"},
           {"--ping-url"},
           {"--ping-url", ""},
           {"--ping-url", "hc.example/ping"},
           {"--ping-url", "ftp://hc.example/ping"},
           {"--ping-url", "https://"},
           {"--ping-url", "https://hc.example:port/"},
           {"--ping-url", "https://hc.example:70000/"},
           {"--ping-url", "https://hc example/"},
           {"--ping-url", "https://hc.example/\r\nX: 1"},
           {"--metrics-file", ""},
           {"--limit-rate"},
           {"--limit-rate", "0"},
           {"--limit-rate", "0M"},
           {"--limit-rate", "M"},
           {"--limit-rate", "1.5M"},
           {"--limit-rate", "5MB"},
           {"--limit-rate", "1025G"},
           {"--limit-rate", "-1"},
           {"--status", "--limit-rate", "1M"},
           {"--status", "--ping-url", "https://hc.example/"},
           {"--verify", "--metrics-file", "k.prom"},
           {"--copy-to", "/mnt/disk"},
           {"--copy-to", "./here:there"},
           {"--copy-to", "no-colon"},
           {"--copy-to", ":"},
           {"--copy-to", "-x:y"},
           {"--copy-keep", "3"},
           {"--rclone", "/opt/rc"},
           {"--copy-to", "c:", "--copy-keep", "0"},
           {"--copy-to", "c:", "--rclone="},
           {"--verify", "--copy-to", "c:"},
           {"--status", "--copy-to", "c:", "--copy-keep", "2"},
           {"--verify", "--max-age", "2"},
       }) {
    // Any other exception type fails too. The message prints the row's first word, so a row must
    // not be empty.
    EXPECT_THROW(ParseRunOptions(arguments), UsageError) << arguments[0];
  }
}

}  // namespace
}  // namespace keepstow
