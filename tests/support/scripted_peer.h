#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "support/test_certificates.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace keepstow::testing {

// What the peer does once one request has arrived, step by step. After the last step the
// connection stays open for the next request unless a step closed, reset or stalled it.
class Exchange {
 public:
  struct Step {
    enum class Kind { Send, Trickle, Repeat, AwaitRelease, Close, Reset, Stall, AskForCertificate };
    Kind kind;
    std::string bytes;
    std::size_t pieceSize = 0;
    std::chrono::milliseconds gap{0};
  };

  Exchange& Send(std::string bytes);
  // Sends the bytes in pieces of pieceSize with a pause before each piece after the first.
  Exchange& Trickle(std::string bytes, std::size_t pieceSize, std::chrono::milliseconds gap);
  // Sends the bytes again and again until the client goes away.
  Exchange& Repeat(std::string bytes);
  // Waits until the test calls ScriptedPeer::Release(), e.g. from inside a work event.
  Exchange& AwaitRelease();
  Exchange& Close();  // orderly close
  Exchange& Reset();  // abortive close: the client sees a reset
  Exchange& Stall();  // never reads or sends on this connection again, keeps it open
  // TLS only: asks for a client certificate after the handshake, as a server does for one
  // path, and goes on without one. A client that did not offer post-handshake
  // authentication gets a 403 and a closed connection instead, and the steps end there.
  Exchange& AskForCertificate();

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

struct ReceivedRequest {
  int connection;     // 0 for the first connection accepted, 1 for the next...
  std::string bytes;  // the request exactly as received, up to and including its empty line
                      // and the body its Content-Length announces
};

// A real HTTP peer on 127.0.0.1 (or another loopback address) at a free port that answers the
// requests it receives with the scripted exchanges, in order, whatever connection they come on. A
// request that finds no exchange left is recorded and its connection closed. Given a server
// identity, it speaks TLS on every connection; Close() then ends a connection without
// close_notify, as many servers do.
class ScriptedPeer {
 public:
  // Port 0 picks a free port; a fixed one serves a program that always speaks to that port.
  explicit ScriptedPeer(const std::string& ipv4Address = "127.0.0.1", std::uint16_t port = 0);
  explicit ScriptedPeer(const ServerIdentity& identity);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t Port() const { return port_; }

  void Expect(const Exchange& exchange);
  // Shorthand: answer one request with these bytes, then keep the connection open.
  void Respond(std::string bytes);
  // Bytes sent on every new connection before anything is read: a peer that is no TLS server.
  void Greet(std::string bytes);
  void Release();

  std::vector<ReceivedRequest> Requests() const;
  std::vector<std::string> RequestBytes() const;
  // Waits until the peer has closed this many connections of its own accord, so that a test
  // of what the client does with a closed connection does not race the close.
  void AwaitClosedConnections(int count);

 private:
  struct Connection {
    UniqueFd fd;
    int number;
    std::string pending;
    bool stalled = false;
    SSL* tls = nullptr;
  };

  void Serve();
  void Accept();
  // False when the connection is gone afterwards.
  bool Receive(Connection& connection);
  bool Play(Connection& connection, const Exchange& exchange);
  bool AwaitRelease();
  // False when the connection is gone afterwards.
  bool AskForCertificate(Connection& connection);
  // False when the client has gone or the peer is stopping.
  bool SendAll(Connection& connection, std::string_view bytes);
  // False when the peer is stopping.
  bool Pause(std::chrono::milliseconds gap);
  void CloseConnection(Connection& connection, bool reset);
  bool Stopping() const;
  // The TLS handshake of a new connection; false when it failed.
  bool AcceptTls(Connection& connection);
  // Some bytes of the connection: >0 bytes, 0 nothing yet, <0 the client has gone.
  long ReadFrom(Connection& connection, char* buffer, std::size_t size);

  SSL_CTX* tlsContext_ = nullptr;
  std::string greeting_;
  UniqueFd listener_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::uint16_t port_ = 0;
  int accepted_ = 0;
  std::vector<Connection> connections_;  // used by the serving thread only

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::deque<Exchange> script_;
  std::vector<ReceivedRequest> requests_;
  int releases_ = 0;
  int closed_ = 0;
  std::condition_variable closed_changed_;
  bool stopping_ = false;

  std::thread thread_;
};

}  // namespace keepstow::testing
