/*
 * Checks archives for --verify and tells the result in lines and an exit status. VerifyRun settles
 * which archives to check and hands them to VerifyArchives, whose callback counts each finding and
 * prints it through FindingsText. The counts then decide the summary and the status.
 */
#include "app/console/verify_run.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/console/terminal_text.h"
#include "base/file_kind.h"
#include "base/system_error_text.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

using Problem = ArchiveFindings::Problem;

int DefaultJobs() {
  // hardware_concurrency may return 0 when the number is not known; the lower bound turns that
  // into one job.
  return static_cast<int>(
      std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMostJobs)));
}

void PrintLine(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// The switch has no default, and the one case that needs a name from the findings leaves it by
// break to reach the last return.
std::string FindingsText(const ArchiveFindings& findings) {
  switch (findings.problem) {
    case Problem::None:
      return findings.hasChecksumFile
                 ? "в порядке"
                 : "в порядке (файла .sha256 нет: проверена только целостность)";
    case Problem::Unreadable:
      return std::string(findings.inChecksumFile ? "файл .sha256 не читается: " : "не читается: ") +
             Utf8FromWin1251(SystemErrorText(findings.systemError));
    case Problem::NotAFile:
      return std::string(findings.inChecksumFile ? "файл .sha256 не обычный файл: "
                                                 : "не обычный файл: ") +
             FileKindWord(findings.mode);
    case Problem::NotGzip: return "не архив tar.gz";
    case Problem::GzipCut: return "неполный: поток gzip обрывается";
    case Problem::GzipDamaged: return "повреждён: поток gzip испорчен";
    case Problem::TarCut: return "неполный: архив tar внутри обрывается";
    case Problem::TarDamaged: return "повреждён: архив tar внутри испорчен";
    case Problem::ChecksumMismatch: return "изменён: SHA-256 не совпадает с файлом .sha256";
    case Problem::ChecksumFileBad: return "файл .sha256 не в том виде, в каком его пишет sha256sum";
    case Problem::ChecksumOfAnother: break;
  }
  return "файл .sha256 относится к другому файлу: " + VisibleName(findings.checksumNames);
}

int VerifyRun(const RunOptions& options, const std::string& folder) {
  // The two lists run in parallel: the callback gets an index into paths and uses it to name the
  // archive from shown. They must keep the same length and order.
  std::vector<std::string> paths;
  std::vector<std::string> shown;  // as the lines name them
  if (!options.VerifyFiles.empty()) {
    paths = shown = options.VerifyFiles;
  } else if (folder.empty()) {
    // An empty folder stands for a --folder that names none, so options.Folder must hold a value
    // here.
    std::fputs(UsageErrorText(NoFolderText(*options.Folder)).c_str(), stderr);
    return 2;
  } else {
    shown = FolderArchives(folder);
    for (const std::string& name : shown) paths.push_back(folder + name);
  }

  int good = 0, bad = 0, withoutChecksum = 0;
  // The callback changes plain counters without a lock, so its calls must not overlap, however
  // many jobs do the checking.
  VerifyArchives(paths, options.Jobs.value_or(DefaultJobs()),
                 [&](std::size_t i, const ArchiveFindings& findings) {
                   const bool fine = findings.problem == Problem::None;
                   ++(fine ? good : bad);
                   // These archives are counted in good as well. Of 5 archives with 1 bad and 2
                   // lacking the file, the summary says 4 in order, 2 of them without .sha256, and
                   // 1 with an error.
                   if (fine && !findings.hasChecksumFile) ++withoutChecksum;
                   if (!fine || !options.Quiet)
                     PrintLine(VisibleName(shown[i]) + ": " + FindingsText(findings));
                 });
  // With quiet and nothing bad the whole check prints nothing.
  if (bad > 0 || !options.Quiet) {
    PrintLine("Итого: проверено " + std::to_string(paths.size()) + ", в порядке " +
              std::to_string(good) + " (из них без файла .sha256 " +
              std::to_string(withoutChecksum) + "), с ошибкой " + std::to_string(bad));
  }
  return bad > 0 ? 1 : 0;
}

}  // namespace keepstow
