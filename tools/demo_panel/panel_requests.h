#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keepstow::demo_panel {

// The request paths and pages of the panel, and how their parts are read.

inline constexpr std::string_view kLoginPath = "/login/";
inline constexpr std::string_view kBackupPath = "/getbackup/backup.tar.gz";

struct RequestTarget {
  std::string_view path;
  std::optional<std::string_view> query;  // after the first "?", when there is one
};
RequestTarget SplitTarget(std::string_view target);

// The "user" and "pass" fields of the login's query, percent-decoded ("+" is a blank, as a
// browser's form sends it) into the UTF-8 text the client encoded, as a panel whose pages are in
// UTF-8 reads them. None when either is missing, holds a broken "%" escape or is no UTF-8.
struct LoginQuery {
  std::string user;
  std::string pass;
};
std::optional<LoginQuery> ParseLoginQuery(std::string_view query);

// Well-formed UTF-8: no stray or missing continuation byte, no overlong form, no surrogate and
// nothing past U+10FFFF.
bool IsUtf8(std::string_view text);

// The target with the password replaced, for the log.
std::string RedactedTarget(std::string_view target);

// The value of the named cookie in a Cookie header's value.
std::optional<std::string_view> FindCookie(std::string_view cookie_header, std::string_view name);

std::string LoginFormPage();
std::string LoginFailedPage();
std::string BusyPage();
std::string SignedInPage(std::string_view user);
std::string MovedPage();
std::string NotFoundPage();

}  // namespace keepstow::demo_panel
