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
  const std::string name = failedSite ? Utf8FromWin1251(failedSite->Name()) : std::string();
  std::string prefix;
  // A message that names the address alone does not say which account of a shared one failed.
  if (failure.namesItsSite && failedSite && failedSite->sharedAddress &&
      failure.message.find(name) == std::string::npos) {
    prefix = name + ": ";
  }
  if (!failure.namesItsSite) {
    if (failedSite && failedSite->HasAddress()) prefix = name + ": ";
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
