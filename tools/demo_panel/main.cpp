// keepstow-demo-panel: a stand-in hosting control panel on loopback; see PanelHelpText().
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "archive_stream.h"
#include "archive_template.h"
#include "gzip_member.h"
#include "http_server.h"
#include "panel_options.h"
#include "session_tokens.h"
#include "tls_files.h"

namespace {

using namespace keepstow::demo_panel;
namespace asio = boost::asio;

// Written under a temporary name and renamed, so a reader never sees half of it.
void WritePortFile(const std::string& path, const std::vector<asio::ip::tcp::endpoint>& bound) {
  // The temporary name lies in the same directory, so the rename stays within one file system.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& endpoint : bound) out << endpoint.port() << '\n';
    // Closing flushes the buffer, so a write that fails this late still shows in the check below.
    out.close();
    if (!out) throw std::runtime_error("cannot write the port file " + temporary);
  }
  std::filesystem::rename(temporary, path);
}

// The order of the locals matters: the context refers to the archive and tokens, the server to the
// context and io, so each is declared after what it uses and destroyed before it.
int Run(const PanelOptions& options) {
  const ArchiveTemplate archive(options.archive_size);
  SessionTokens tokens;
  PanelContext context{options, archive, tokens};
  std::string wrapped;
  if (options.wrap_archive) {
    wrapped = DeflatedGzipMember(WholeArchive(archive), 1);
    context.wrapped_archive = &wrapped;
  }
  // Held by pointer, so the addresses given to the context stay valid when this vector grows.
  std::vector<std::unique_ptr<ArchiveTemplate>> account_archives;
  for (const PanelAccount& account : options.accounts) {
    // Size 0 stands for none given: "ann:pw" takes --archive-size, "ann:pw:5M" its own 5M.
    account_archives.push_back(std::make_unique<ArchiveTemplate>(
        account.archive_size != 0 ? account.archive_size : options.archive_size));
    context.account_archives.push_back(account_archives.back().get());
  }
  asio::io_context io(1);
  HttpServer server(io, context);
  std::optional<asio::ssl::context> tls;
  if (options.tls_dir) tls.emplace(MakePanelTls(*options.tls_dir, options.listen));
  std::vector<asio::ip::tcp::endpoint> bound;
  std::vector<asio::ip::tcp::endpoint> boundTls;
  const auto listen = [&](const asio::ip::tcp::endpoint& endpoint, asio::ssl::context* with) {
    try {
      (with ? boundTls : bound).push_back(server.Listen(endpoint, with));
      return true;
    } catch (const boost::system::system_error& error) {
      std::cerr << "keepstow-demo-panel: cannot listen on " << endpoint << ": "
                << error.code().message() << '\n';
      return false;
    }
  };
  for (const auto& endpoint : options.listen) {
    if (!listen(endpoint, nullptr)) return 1;
  }
  // ParsePanelOptions leaves at least one listen address, so front() exists. The handlers run
  // inside io.run(), so both ports are set before a request can need them.
  context.plain_port = bound.front().port();
  if (tls) {
    for (const auto& endpoint : options.listen) {
      if (!listen({endpoint.address(), options.tls_port}, &*tls)) return 1;
    }
    context.tls_port = boundTls.front().port();
  }
  // Set up before the ports are announced, so a script that signals as soon as it reads them still
  // gets exit status 0.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](boost::system::error_code, int) { io.stop(); });
  std::vector<asio::ip::tcp::endpoint> ports = bound;
  ports.insert(ports.end(), boundTls.begin(), boundTls.end());
  // Written once every socket is bound, so a port picked for 0 appears as its real number.
  if (options.port_file) WritePortFile(*options.port_file, ports);
  for (const auto& endpoint : bound) std::cout << "listening on " << endpoint << '\n';
  for (const auto& endpoint : boundTls) std::cout << "listening on " << endpoint << " (TLS)\n";
  // Output to a pipe is buffered, and io.run() blocks: without the flush a waiting reader would
  // see nothing.
  std::cout << std::flush;
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  PanelOptions options;
  try {
    options = ParsePanelOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "keepstow-demo-panel: " << error.what() << "\nTry 'keepstow-demo-panel --help'.\n";
    return 2;
  }
  if (options.help) {
    std::cout << PanelHelpText();
    return 0;
  }
  // Failures past the parsing, such as an unwritable port file, end with status 1; bad arguments
  // have returned 2 above.
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cerr << "keepstow-demo-panel: " << error.what() << '\n';
    return 1;
  }
}
