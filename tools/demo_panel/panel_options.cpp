/*
 * Turns the command line into PanelOptions and holds the help text. One pass over the arguments
 * matches each against the known options, takes the value that follows where one is needed, and
 * checks it through small parsers for ports, addresses, byte counts, seconds and UTF-8. Rules that
 * tie several options together are checked after the pass, so the order of arguments does not
 * matter to them. Bad input ends in a UsageError, which main reports with exit status 2.
 */
#include "panel_options.h"

#include <boost/asio/ip/address_v4.hpp>
#include <charconv>

#include "byte_count.h"
#include "panel_requests.h"

namespace keepstow::demo_panel {
namespace {

namespace ip = boost::asio::ip;

// Takes decimal digits from 0 to 65535 and nothing else. listenText serves the error message
// alone; for --tls-port it is just the option's name.
std::uint16_t ParsePort(const std::string& text, const std::string& listenText) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so end must reach the end of the text:
  // "2082x" stops early and is refused. A number too large for unsigned sets error, while 70000
  // parses and fails the range test.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    throw UsageError("bad port in " + listenText);
  }
  return static_cast<std::uint16_t>(value);
}

// ADDR or ADDR:PORT, where ADDR is a dotted IPv4 address in 127.0.0.0/8 or "localhost".
ip::tcp::endpoint ParseListen(const std::string& listenText) {
  const auto colon = listenText.rfind(':');
  std::string host = listenText.substr(0, colon);
  const std::uint16_t port = colon == std::string::npos ? kDefaultPort
                                                        : ParsePort(listenText.substr(colon + 1),
                                                                    "--listen " + listenText);
  // Replaced before parsing, as make_address_v4 takes dotted addresses and resolves no names.
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code error;
  const ip::address_v4 address = ip::make_address_v4(host, error);
  if (error || (address.to_uint() >> 24) != 127) {
    throw UsageError("refusing to listen on '" + listenText +
                     "': only IPv4 loopback addresses (127.0.0.0/8) are allowed");
  }
  return {address, port};
}

// Converts the parser's invalid_argument into a UsageError that names the option, so main treats
// it as a bad argument and not as a failure of the run.
std::uint64_t ParseBytes(const std::string& option, const std::string& value) {
  try {
    return ParseByteCount(value);
  } catch (const std::invalid_argument& error) {
    throw UsageError(option + ": " + error.what());
  }
}

std::chrono::milliseconds ParseSeconds(const std::string& option, const std::string& value) {
  constexpr double kMostSeconds = 3600;
  double seconds = -1;
  std::size_t used = 0;
  try {
    // stod accepts a number with other text behind it and reports in used how much it read. For
    // "1.5s" that is 3 of 4 characters, so the test below refuses it.
    seconds = std::stod(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The range test is written as a negation so that NaN, for which every comparison is false, is
  // refused as well.
  if (used == 0 || used != value.size() || !(seconds >= 0 && seconds <= kMostSeconds)) {
    throw UsageError(option + ": not a number of seconds from 0 to 3600: '" + value + "'");
  }
  // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0006 seconds becomes 0.6 + 0.5
  // = 1.1, hence 1 ms, where plain truncation would give 0.
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
}

// Logins and passwords are compared with the UTF-8 text of the login's query.
const std::string& Utf8Value(const std::string& option, const std::string& value) {
  // Refused at startup, because a login query field that is not UTF-8 fails the login and so could
  // never match such a value.
  if (!IsUtf8(value)) throw UsageError(option + ": not UTF-8 text");
  return value;
}

}  // namespace

PanelOptions ParsePanelOptions(const std::vector<std::string>& args) {
  PanelOptions options;
  // These flags record that a choice was made, whatever it was, so giving the same option twice is
  // refused too: "--chunked --chunked" throws.
  bool length_chosen = false;
  bool failure_chosen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i on to the next argument, so the loop does not read the value as an option. arg stays
    // bound to the option itself and can still be named in messages. The value is taken as it is,
    // even if it starts with dashes: "--pass --close" sets the password to "--close".
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    const auto choose_framing = [&](BodyFraming framing) {
      if (length_chosen) throw UsageError("--chunked and --no-length exclude each other");
      length_chosen = true;
      options.framing = framing;
    };
    // The three failure options share one kind and one byte count, so a second one would overwrite
    // the first. The check comes before value() is called, so the conflict is reported even when
    // the second option lacks its value.
    const auto choose_failure = [&](BodyFailure failure) {
      if (failure_chosen) {
        throw UsageError("only one of --cut-after, --stall-after, --reset-after may be given");
      }
      failure_chosen = true;
      options.failure = failure;
      options.failure_after = ParseBytes(arg, value());
    };
    // Parsing goes on after this, so a bad argument elsewhere on the line is still an error and no
    // help is printed.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--listen") {
      // The order is kept, and the first address matters: its port is the one that redirections
      // point to.
      options.listen.push_back(ParseListen(value()));
    } else if (arg == "--user") {
      options.user = Utf8Value(arg, value());
    } else if (arg == "--pass") {
      options.pass = Utf8Value(arg, value());
    } else if (arg == "--account") {
      const std::string& account = Utf8Value(arg, value());
      // The login ends at the first colon, so it cannot contain one. An empty login is refused
      // below, while an empty password, as in "ann:", is accepted.
      const std::size_t colon = account.find(':');
      if (colon == std::string::npos || colon == 0) {
        throw UsageError("--account: LOGIN:PASSWORD[:ARCHIVE-SIZE]");
      }
      // The password ends at the second colon, if there is one. In "ann:pw:5M" the colons are at 3
      // and 6, so the password is the 6 - 3 - 1 = 2 characters from position 4, and "5M" is the
      // size.
      const std::size_t size_colon = account.find(':', colon + 1);
      PanelAccount added{
          account.substr(0, colon),
          account.substr(colon + 1, size_colon == std::string::npos ? std::string::npos
                                                                    : size_colon - colon - 1),
          0};
      if (size_colon != std::string::npos) {
        added.archive_size = ParseBytes(arg, account.substr(size_colon + 1));
      }
      options.accounts.push_back(std::move(added));
    } else if (arg == "--any-login") {
      options.any_login = true;
    } else if (arg == "--cookie-name") {
      options.cookie_name = value();
      // The name is sent in Set-Cookie as NAME=TOKEN; path=/, where "=" ends the name, ";" ends
      // the pair and a line break would end the header line.
      if (options.cookie_name.empty() ||
          options.cookie_name.find_first_of("=; \t\r\n") != std::string::npos) {
        throw UsageError("--cookie-name: not a cookie name");
      }
    } else if (arg == "--archive-size") {
      options.archive_size = ParseBytes(arg, value());
    } else if (arg == "--chunked") {
      choose_framing(BodyFraming::kChunked);
    } else if (arg == "--no-length") {
      choose_framing(BodyFraming::kCloseDelimited);
    } else if (arg == "--close") {
      options.close = true;
    } else if (arg == "--cut-after") {
      choose_failure(BodyFailure::kCut);
    } else if (arg == "--stall-after") {
      choose_failure(BodyFailure::kStall);
    } else if (arg == "--reset-after") {
      choose_failure(BodyFailure::kReset);
    } else if (arg == "--rate") {
      options.rate = ParseBytes(arg, value());
      // At zero bytes per second no archive would ever be finished.
      if (options.rate == 0) throw UsageError("--rate: at least one byte per second");
    } else if (arg == "--first-byte-delay") {
      options.first_byte_delay = ParseSeconds(arg, value());
    } else if (arg == "--port-file") {
      options.port_file = value();
    } else if (arg == "--tls-dir") {
      options.tls_dir = value();
    } else if (arg == "--tls-port") {
      options.tls_port = ParsePort(value(), arg);
    } else if (arg == "--redirect-to-tls") {
      options.redirect_to_tls = true;
    } else if (arg == "--redirect-to-plain") {
      options.redirect_to_plain = true;
    } else if (arg == "--content-encoding") {
      options.content_encoding = value();
      // The value becomes part of a header line, and a line break in it would start another
      // header.
      if (options.content_encoding->empty() ||
          options.content_encoding->find_first_of("\r\n") != std::string::npos) {
        throw UsageError("--content-encoding: not a coding name");
      }
    } else if (arg == "--wrap-archive") {
      options.wrap_archive = true;
    } else if (arg == "--busy-first" || arg == "--retry-after" || arg == "--fail-first") {
      const std::string& text = value();
      // Three options share this parser for whole numbers. from_chars reads a minus sign into an
      // int, so "-1" parses and is refused by the test for number < 0; "3x" fails because end
      // stops short, and a value beyond int sets error. 0 is accepted.
      int number = -1;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0) {
        throw UsageError(arg + ": not a whole number: '" + text + "'");
      }
      // In the else branch the conditional expression yields the member itself, so the assignment
      // goes straight to busy_first or retry_after.
      if (arg == "--fail-first") {
        options.fail_first = number;
      } else {
        (arg == "--busy-first" ? options.busy_first : options.retry_after) = number;
      }
    } else if (arg == "--etag-changes") {
      options.etag_changes = true;
    } else if (arg == "--ignore-range") {
      options.ignore_range = true;
    } else if (arg == "--bad-content-range") {
      options.bad_content_range = true;
    } else if (arg == "--drop-reused") {
      options.drop_reused = true;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else {
      throw UsageError("unknown argument '" + arg + "'");
    }
  }
  // Without --tls-dir no TLS port is opened, so a redirection would have nowhere to point, and the
  // opposite one below no TLS requests to answer.
  if (options.redirect_to_tls && !options.tls_dir) {
    throw UsageError("--redirect-to-tls needs --tls-dir");
  }
  if (options.redirect_to_plain && !options.tls_dir) {
    throw UsageError("--redirect-to-plain needs --tls-dir");
  }
  // Together they would send a client back and forth between the two ports without end.
  if (options.redirect_to_plain && options.redirect_to_tls) {
    throw UsageError("--redirect-to-plain and --redirect-to-tls exclude each other");
  }
  // The added gzip layer has to be announced to the client, and the Content-Encoding header is
  // what names it.
  if (options.wrap_archive && !options.content_encoding) {
    throw UsageError("--wrap-archive needs --content-encoding");
  }
  // The default applies when no --listen was given and is not added to given ones. It also makes
  // sure the list is never empty, which Run relies on when it takes the first bound port.
  if (options.listen.empty()) {
    options.listen.emplace_back(ip::address_v4::loopback(), kDefaultPort);
  }
  return options;
}

// A raw string, so line breaks and columns are printed as they stand here. Option names, limits
// and defaults are written out by hand, so a change in ParsePanelOptions or in a default value
// needs the same change in this text.
const char* PanelHelpText() {
  return R"(Usage: keepstow-demo-panel [OPTION]...
A stand-in hosting control panel on loopback addresses, for the demo, tests and benchmarks.

Requests it answers:
  GET /login/?user=LOGIN&pass=PASSWORD
      right account: 200 HTML page and Set-Cookie: NAME=TOKEN; path=/
      wrong account: 200 HTML "login failed" page, no cookie
      (the query's fields are split at "&" and percent-decoded, "+" read as a space, into
      UTF-8 text; a field that is no UTF-8 fails the login)
  GET /login/                    200 HTML login page
  GET /getbackup/backup.tar.gz   with the session cookie: 200 application/x-gzip, a tar.gz
      archive made on the fly; without it: 302 Found, Location: /login/. Sent with a length
      and no --content-encoding, it carries Accept-Ranges: bytes, an ETag and a
      Last-Modified, and "Range: bytes=N-" (If-Range: either of those) gets 206 with the
      archive from byte N on
  anything else                  404
The archive is a multi-member gzip of a tar holding files of site text (HTML/PHP-like) and
incompressible bytes in equal parts (by uncompressed size). Its compressed size is exactly
--archive-size, except that it never goes below 1607 bytes.

Options:
  --listen ADDR[:PORT]   listen there (repeatable); ADDR must be in 127.0.0.0/8 or be
                         "localhost"; PORT defaults to 2082, 0 picks a free port
                         (default: 127.0.0.1:2082)
  --user LOGIN           the account's login, in UTF-8 (default: demo)
  --pass PASSWORD        the account's password, in UTF-8 (default: demo); never logged
  --account LOGIN:PASSWORD[:SIZE]
                         a further account (repeatable), whose site's archive has SIZE
                         bytes (default: --archive-size); a session of one account never
                         gets another's archive
  --any-login            accept every login and password
  --cookie-name NAME     the session cookie's name (default: session)
  --archive-size BYTES   compressed archive size; suffixes K, M, G, T (binary), e.g. 10M, 1G
                         (default: 10M)
  --chunked              send the archive with chunked transfer coding
  --no-length            send the archive without a length, ended by closing the connection
  --close                "Connection: close" on every response, then close
  --busy-first N         answer the first N archive requests (with a session) with
                         503 Service Unavailable and Retry-After, as a busy panel
  --retry-after SECONDS  the Retry-After of those answers (default: 1)
  --drop-reused          close a kept-alive connection unanswered when a second request
                         comes on it, as a server whose keep-alive time just ran out
  --cut-after BYTES      announce the whole archive, close after BYTES of its body
  --stall-after BYTES    send BYTES of the archive's body, then nothing more, keeping the
                         connection open until the client closes it
  --reset-after BYTES    send BYTES of the archive's body, then reset the connection (RST)
  --fail-first N         only the first N archive answers end as --cut-after, --stall-after
                         or --reset-after say (default: every one)
  --etag-changes         a new ETag and Last-Modified at every archive answer, as for an
                         archive packed anew each time: a range asked for with If-Range
                         then gets the whole archive
  --ignore-range         answer a range request with the whole archive all the same
  --bad-content-range    answer a range request with a Content-Range one byte off
  --rate BYTES           send each archive's body at BYTES per second (suffixes as above)
  --first-byte-delay SECONDS
                         wait SECONDS (decimals allowed) before the archive's first byte
  --port-file PATH       once listening, write the port of each --listen, one a line, to PATH,
                         then the TLS port of each
  --tls-dir DIR          make a throw-away certificate authority and a certificate for the
                         listen addresses (and "localhost") in DIR: ca.pem is the authority
                         for clients to trust, server.pem and server-key.pem the panel's; then
                         serve TLS on the TLS port of every listen address as well
  --tls-port PORT        the TLS port (default: 2083; 0 picks a free one)
  --redirect-to-tls      answer every plain-HTTP request with 301 to the same target on
                         https://HOST:TLSPORT, HOST as the request's Host header names it
  --redirect-to-plain    answer every request on the TLS port with 301 to the same target,
                         query and all, on http://HOST:PORT (the first --listen's port), as a
                         web server does that sends everything back to plain HTTP
  --content-encoding NAME
                         send the archive with "Content-Encoding: NAME" (the body as it is,
                         as a server that labels a .gz file so)
  --wrap-archive         with --content-encoding: gzip the archive once more, as a server's
                         on-the-fly compression does (the archive is then held in memory)
  -v, --verbose          log one line per request to standard error
  -h, --help             show this text

Once ready it prints "listening on ADDR:PORT" for each address to standard output.
SIGINT or SIGTERM ends it with status 0. Exit status 2: bad arguments; 1: cannot listen.
)";
}

}  // namespace keepstow::demo_panel
