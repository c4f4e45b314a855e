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
// browser's form sends it) into the bytes the client encoded. None when either is missing or
// holds a broken "%" escape.
struct LoginQuery {
  std::string user;
  std::string pass;
};
std::optional<LoginQuery> ParseLoginQuery(std::string_view query);

// The target with the password replaced, for the log.
std::string RedactedTarget(std::string_view target);

// The value of the named cookie in a Cookie header's value.
std::optional<std::string_view> FindCookie(std::string_view cookie_header, std::string_view name);

std::string LoginFormPage();
std::string LoginFailedPage();
std::string SignedInPage(std::string_view user);
std::string MovedPage();
std::string NotFoundPage();

}  // namespace keepstow::demo_panel
