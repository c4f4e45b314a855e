/*
 * Shortens addresses for display: one function cuts the fragment, login and query from an address,
 * the other replaces a request's query wherever a text repeats it.
 */
#include "http/shown_address.h"

#include "base/win1251.h"

namespace keepstow {
namespace {

// "…" in the code page.
const std::string& Ellipsis() {
  static const std::string ellipsis = Win1251FromUtf8("…").Bytes();
  return ellipsis;
}

}  // namespace

Win1251Text ShownAddress(std::string_view url) {
  url = url.substr(0, url.find('#'));
  const std::size_t mark = url.find('?');
  std::string shown(url.substr(0, mark));
  if (const std::size_t scheme = shown.find("://"); scheme != std::string::npos) {
    const std::size_t hostStart = scheme + 3;
    const std::size_t at = shown.substr(0, shown.find('/', hostStart)).rfind('@');
    if (at != std::string::npos && at >= hostStart) shown.erase(hostStart, at + 1 - hostStart);
  }
  if (mark != std::string_view::npos) shown += "?" + Ellipsis();
  return VisibleText(shown);
}

std::string WithoutQueryOf(const HttpUrl& request, std::string_view text) {
  const std::size_t mark = request.target.find('?');
  std::string shown(text);
  // An empty query would match at every position, and the loop below would insert ellipses without
  // end.
  if (mark == std::string::npos || mark + 1 == request.target.size()) return shown;
  const std::string query = request.target.substr(mark + 1);
  // Each search resumes after the inserted ellipsis, so the replacement is never matched itself.
  for (std::size_t at = shown.find(query); at != std::string::npos;
       at = shown.find(query, at + Ellipsis().size())) {
    shown.replace(at, query.size(), Ellipsis());
  }
  return shown;
}

}  // namespace keepstow
