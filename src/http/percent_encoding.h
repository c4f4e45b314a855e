#pragma once

#include <string>
#include <string_view>

namespace keepstow {

// A value for a query: letters, digits and "-._~" stay, every other byte becomes "%XX", so
// that no byte of a login or password can end the value, start another or split the request.
std::string PercentEncoded(std::string_view bytes);

}  // namespace keepstow
