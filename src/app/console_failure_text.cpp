#include "app/console_failure_text.h"

#include <exception>

#include "app/error_box.h"
#include "base/errors.h"
#include "sitelist/win1251.h"

namespace keepstow {

std::string ConsoleFailureText(const std::optional<std::string>& failedSite) {
  std::string prefix;
  try {
    throw;
  } catch (const SiteError&) {
    // Says already which site or line it is about.
  } catch (const std::exception& e) {
    if (failedSite && !failedSite->empty()) prefix = Utf8FromWin1251(*failedSite) + ": ";
    if (const auto* fileError = dynamic_cast<const EInOutError*>(&e);
        fileError && !fileError->Path().empty()) {
      // The file system's own bytes, which the terminal shows as they are.
      prefix += fileError->Path() + ": ";
    }
  } catch (...) {
  }
  return prefix + ErrorBoxText(CurrentExceptionMessage()).toStdString() + "\n";
}

}  // namespace keepstow
