#pragma once

#include <string>

#include "http/http_url.h"

namespace keepstow {

// The bytes of a GET request as the control panels expect them: the raw target, five fixed
// headers in a fixed order, the Cookie line only when there are cookies to send, then the
// further header lines given (each with its line end).
std::string BuildGetRequest(const HttpUrl& url, const std::string& cookieHeader,
                            const std::string& furtherLines = {});

// The bytes of a POST request with its body, for a one-off message to a service (not a
// panel): it asks the server to close the connection after answering. The further header
// lines (each with its line end) go before the blank line.
std::string BuildPostRequest(const HttpUrl& url, const std::string& contentType,
                             const std::string& body, const std::string& furtherLines = {});

}  // namespace keepstow
