#pragma once

#include <optional>
#include <string>

namespace keepstow {

// --ping-url: a monitoring service that expects word of each run, told at its start
// ("<URL>/start") and at its end ("<URL>" when all went well, "<URL>/fail" otherwise), so that
// a run that never happened shows as plainly as one that failed.
enum class PingKind { Start, Success, Failure };

// What is wrong with an address given to --ping-url (UTF-8, its query and any user name hidden);
// none when the program can send to it.
std::optional<std::string> PingUrlFault(const std::string& url);

// The address a ping of that kind goes to, as written: the suffix goes at the end of the path,
// before any query.
std::string PingAddress(const std::string& url, PingKind kind);

// Sends body (UTF-8 text) to the ping's address with POST, over TLS verified as for the sites
// where the address says https, within 10 seconds. Returns the warning to print (UTF-8, no line
// end) when it did not go through; it never changes how the run ends.
std::optional<std::string> SendPing(const std::string& url, PingKind kind, const std::string& body);

}  // namespace keepstow
