// Makes the folder bench/status times `keepstow-run --status` on: SITES sites in sites.ini and
// NIGHTS nightly runs over them in the run history, written through RunHistory as a run
// writes it (one run a night, one entry per site), ending last night. Most nights save every
// site; now and then a site fails for several nights running, a few are failing still, a few
// were added during the year, and now and then an archive shrank and its entry carries the
// warning. The last three good archives of each site are in the folder, as small files whose
// sizes and SHA-256 (in their .sha256) are the ones the history holds; the older ones are
// gone, as retention leaves a folder. Everything follows from a fixed seed.
// Usage: status_folder DIR [SITES [NIGHTS]]     (DIR must exist; default 1000 sites, 365 nights)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/calendar_day.h"
#include "base/unique_fd.h"
#include "folder/archive_names.h"
#include "history/history_time.h"
#include "history/run_history.h"
#include "integrity/checksum_file.h"
#include "integrity/sha256.h"
#include "support/site_list_lines.h"

namespace {

using keepstow::history::Outcome;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// What a run says when a panel does not answer, refuses or breaks off, as it records it.
const char* const kFailures[] = {
    "Socket Error # 10060\r\nConnection timed out.",
    "Socket Error # 10061\r\nConnection refused.",
    "Socket Error # 10054\r\nConnection reset by peer.",
};

struct Night {
  bool listed = true;  // false before the site was added to the list
  Outcome outcome = Outcome::kSaved;
  std::uint8_t failure = 0;  // index into kFailures when it failed
  bool shrunk = false;       // saved at a third of the night before, with the run's warning
  bool present = false;      // among the site's last three good archives, kept in the folder
  std::uint32_t size = 0;
};

// One site's year, from its own seed so that every site is the same on every run.
std::vector<Night> PlanSite(int site, int nights) {
  std::mt19937_64 random(0x5eed0000u + static_cast<unsigned>(site));
  const auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; };
  const auto between = [&](int low, int high) {
    return std::uniform_int_distribution<>(low, high)(random);
  };
  std::vector<Night> plan(static_cast<std::size_t>(nights));
  // Two sites in a hundred were added during the year; their earlier nights have no entry.
  const int first = nights > 1 && chance(0.02) ? between(1, nights - 1) : 0;
  for (int n = 0; n < first; ++n) plan[static_cast<std::size_t>(n)].listed = false;
  // Three in a hundred are failing still, for up to six nights.
  const int failingFrom = chance(0.03) ? nights - between(1, 6) : nights;
  double size = between(2048, 12288);
  const double growth = between(0, 16);
  int streak = 0;
  for (int n = first; n < nights; ++n) {
    Night& night = plan[static_cast<std::size_t>(n)];
    if (streak == 0 && chance(0.003)) streak = between(2, 7);
    if (streak == 0 && chance(0.004)) streak = 1;
    if (streak > 0 || n >= failingFrom) {
      if (streak > 0) --streak;
      night.outcome = Outcome::kFailed;
      night.failure =
          static_cast<std::uint8_t>(between(0, static_cast<int>(std::size(kFailures)) - 1));
      continue;
    }
    size += growth;
    night.shrunk = chance(0.002);
    night.size = static_cast<std::uint32_t>((night.shrunk ? size / 3 : size) + between(0, 255));
  }
  int kept = 0;
  for (int n = nights - 1; n >= first && kept < 3; --n) {
    Night& night = plan[static_cast<std::size_t>(n)];
    if (night.outcome != Outcome::kFailed) {
      night.present = true;
      ++kept;
    }
  }
  return plan;
}

// That day's local time, as the user's clock shows it.
sys_seconds LocalTime(sys_days day, int hour, int minute) {
  const std::chrono::year_month_day date{day};
  std::tm parts{};
  parts.tm_year = static_cast<int>(date.year()) - 1900;
  parts.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  parts.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_isdst = -1;
  return sys_seconds{std::chrono::seconds{std::mktime(&parts)}};
}

// An archive's bytes: as random as a compressed archive's, the same for the same name.
std::string ArchiveBytes(const std::string& name, std::uint32_t size) {
  std::seed_seq seed(name.begin(), name.end());
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string Sha256Of(const std::string& bytes) {
  keepstow::Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return std::move(digest).HexDigest();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const keepstow::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.Valid() ||
      ::write(file.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string Address(int site) {
  return "site" + std::to_string(site) + ".example";
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: status_folder DIR [SITES [NIGHTS]]\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const int sites = argc > 2 ? std::stoi(argv[2]) : 1000;
  const int nights = argc > 3 ? std::stoi(argv[3]) : 365;
  if (sites < 1 || nights < 1) throw std::runtime_error("SITES and NIGHTS must be positive");

  std::vector<std::vector<Night>> plans;
  std::string list;
  for (int site = 1; site <= sites; ++site) {
    plans.push_back(PlanSite(site, nights));
    list += keepstow::testing::SiteLine(Address(site), "admin", "");
  }
  WriteFile(folder + "sites.ini", list);

  const sys_days today = keepstow::LocalDay(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  keepstow::history::RunHistory history(folder);
  long entries = 0, archives = 0, failingNow = 0;
  for (int n = 0; n < nights; ++n) {
    const sys_days day = today - std::chrono::days{nights - n};
    const sys_seconds runStart = LocalTime(day, 3, 0);
    const auto run = history.BeginRun("keepstow-run", runStart);
    for (int site = 1; site <= sites; ++site) {
      const Night& night = plans[static_cast<std::size_t>(site - 1)][static_cast<std::size_t>(n)];
      if (!night.listed) continue;
      keepstow::history::SiteOutcome outcome;
      outcome.address = Address(site);
      outcome.login = "admin";
      outcome.start = runStart + std::chrono::seconds{3 * (site - 1)};
      outcome.end = outcome.start + std::chrono::seconds{2};
      outcome.outcome = night.outcome;
      if (night.outcome == Outcome::kFailed) {
        outcome.message = kFailures[night.failure];
        failingNow += n == nights - 1 ? 1 : 0;
      } else {
        const std::chrono::year_month_day date{keepstow::LocalDay(outcome.start)};
        outcome.archiveName = keepstow::BackupFileName(outcome.address, keepstow::DateStamp(date));
        outcome.size = night.size;
        if (night.present) {
          const std::string bytes = ArchiveBytes(outcome.archiveName, night.size);
          outcome.sha256Hex = Sha256Of(bytes);
          WriteFile(folder + outcome.archiveName, bytes);
          WriteFile(folder + outcome.archiveName + std::string(keepstow::kChecksumSuffix),
                    keepstow::ChecksumLine(outcome.sha256Hex, outcome.archiveName));
          ++archives;
        } else {
          outcome.sha256Hex = Sha256Of(outcome.archiveName);  // its bytes are long gone
        }
        if (night.shrunk) {
          outcome.warning =
              "Внимание: архив сайта " + outcome.address + " в 3 раза меньше предыдущего";
        }
      }
      history.RecordSite(run, outcome);
      ++entries;
    }
  }
  std::printf("%d sites, %d nights, %ld entries, %ld archives; %ld sites failed last night\n",
              sites, nights, entries, archives, failingNow);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "status_folder: %s\n", e.what());
  return 1;
}
