#include "app/console/console_failure_text.h"

#include <exception>

#include "app/common/failure_message.h"
#include "app/console/terminal_text.h"
#include "base/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

namespace {

struct FailureParts {
  bool namesItsSite = false;
  std::string file;  // the file of a file error, as the file system names it
  std::string message;
};

FailureParts CurrentFailure() {
  FailureParts parts;
  try {
    throw;
  } catch (const SiteError&) {
    parts.namesItsSite = true;
  } catch (const std::exception& e) {
    if (const auto* fileError = dynamic_cast<const FileError*>(&e); fileError) {
      parts.file = fileError->Path();
    }
  } catch (...) {
  }
  parts.message = ErrorBoxText(CurrentExceptionMessage()).toStdString();
  return parts;
}

}  // namespace

std::string ConsoleFailureText(const ListedSite* failedSite) {
  const FailureParts failure = CurrentFailure();
  std::string prefix;
  if (failedSite && failedSite->sharedAddress) prefix = Utf8FromWin1251(failedSite->Name()) + ": ";
  if (!failure.namesItsSite) {
    if (failedSite && !failedSite->sharedAddress && failedSite->HasAddress()) {
      prefix = Utf8FromWin1251(failedSite->Name()) + ": ";
    }
    // The file system's own bytes, which the terminal shows as they are.
    if (!failure.file.empty()) prefix += failure.file + ": ";
  }
  return prefix + WithTerminalLineEnds(failure.message) + "\n";
}

std::string FailureOnOneLine() {
  const FailureParts failure = CurrentFailure();
  const std::string file = failure.file.empty() ? "" : VisibleName(failure.file) + ": ";
  return file + OnOneLine(failure.message);
}

std::string FailedSiteLine(const ListedSite& site) {
  return "  " + Utf8FromWin1251(site.Name()) + ": " + FailureOnOneLine();
}

}  // namespace keepstow
