/*
 * Converts a host name with libidn2 and returns either the ASCII name or the library's reason,
 * never both.
 */
#include "site/ascii_host_name.h"

#include <idn2.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace keepstow {

AsciiHostName ToAsciiHostName(std::string_view utf8Host) {
  const std::string text(utf8Host);
  std::uint8_t* converted = nullptr;
  const int result = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(text.c_str()), &converted,
                                    IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  // Owned before the result is checked, so both returns free the buffer.
  const std::unique_ptr<std::uint8_t, decltype(&idn2_free)> owned(converted, &idn2_free);
  if (result != IDN2_OK) return {"", idn2_strerror(result)};
  return {reinterpret_cast<const char*>(owned.get()), ""};
}

}  // namespace keepstow
