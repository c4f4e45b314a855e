#pragma once

#include <string>
#include <string_view>

namespace keepstow {

// The ASCII form of an international host name ("мойсайт.рф" -> "xn--...xn--p1ai"), as IDNA2008
// with the UTS #46 non-transitional mapping makes it from the NFC form of the UTF-8 text: what
// the resolver, the certificate check and the Host header take.
struct AsciiHostName {
  std::string name;     // empty when the name cannot be converted
  std::string failure;  // then the library's reason, in English (ASCII)
};
AsciiHostName ToAsciiHostName(std::string_view utf8Host);

}  // namespace keepstow
