#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>

namespace keepstow {

// The client's TLS context (see MakeClientTlsContext), made once and shared by every session
// of the process: reading the system's trust store costs tens of milliseconds of CPU, which a
// run over thousands of https:// sites would otherwise pay for each. A context is made anew
// only when the trust store's files have changed since (SSL_CERT_FILE or SSL_CERT_DIR set to
// other files, or the files themselves rewritten). Safe to call from any thread; the context
// is not changed once made, so sessions on many threads may start TLS on it at once.
std::shared_ptr<boost::asio::ssl::context> SharedClientTlsContext();

}  // namespace keepstow
