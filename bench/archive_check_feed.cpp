// The archive check alone, without network or disk: ARCHIVE is read into memory, then fed in
// the download's blocks through the check as a download runs it (inflating and hashing on
// threads of their own) and through the one-pass check, alternating RUNS times. Prints each
// run's seconds and the medians' throughputs.
// Usage: archive_check_feed ARCHIVE RUNS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "integrity/background_archive_check.h"

namespace {

constexpr std::size_t kBlockSize = 512 * 1024;  // as the archive sink passes them on

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool BesideTheDownload(const std::string& archive) {
  keepstow::BackgroundArchiveCheck check;
  for (std::size_t at = 0; at < archive.size(); at += kBlockSize) {
    std::string block = check.EmptyBlock(kBlockSize);
    block.append(archive, at, kBlockSize);
    check.Feed(std::move(block));
  }
  return check.Finish() == keepstow::ArchiveCheck::Verdict::Complete;
}

bool OnePass(const std::string& archive) {
  keepstow::ArchiveCheck check;
  for (std::size_t at = 0; at < archive.size(); at += kBlockSize) {
    const std::size_t size = std::min(kBlockSize, archive.size() - at);
    check.Feed(reinterpret_cast<const unsigned char*>(archive.data() + at), size);
  }
  return check.Finish() == keepstow::ArchiveCheck::Verdict::Complete;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE RUNS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string archive((std::istreambuf_iterator<char>(in)), {});
  const int runs = std::atoi(argv[2]);
  if (!in || archive.empty() || runs < 1) {
    std::fprintf(stderr, "cannot read %s, or no runs\n", argv[1]);
    return 2;
  }
  std::vector<double> beside, onePass;
  for (int i = 1; i <= runs; ++i) {
    Clock::time_point start = Clock::now();
    if (!BesideTheDownload(archive)) return 1;
    beside.push_back(SecondsSince(start));
    start = Clock::now();
    if (!OnePass(archive)) return 1;
    onePass.push_back(SecondsSince(start));
    std::printf("run %d: beside the download %.3f s, one pass %.3f s\n", i, beside.back(),
                onePass.back());
  }
  const double mib = static_cast<double>(archive.size()) / (1024 * 1024);
  std::printf("beside the download median: %.3f s (%.1f MiB/s)\n", Median(beside),
              mib / Median(beside));
  std::printf("one pass median: %.3f s (%.1f MiB/s)\n", Median(onePass), mib / Median(onePass));
  std::printf("ratio: %.2f\n", Median(onePass) / Median(beside));
}
