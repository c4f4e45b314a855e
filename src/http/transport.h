#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <functional>

namespace keepstow {

// How the bytes of one connection travel: straight over its TCP socket, or inside TLS over it.
// The connection bounds every wait, so a transport only tries at once or starts an operation
// that the connection runs to its end or cancels at its deadline.
class Transport {
 public:
  using Completion = std::function<void(const boost::system::error_code&, std::size_t)>;

  virtual ~Transport() = default;

  // Without waiting: the bytes moved, or would_block in error when the transport must wait.
  virtual std::size_t TryReadSome(boost::asio::mutable_buffer buffer,
                                  boost::system::error_code& error) = 0;
  virtual std::size_t TryWriteSome(boost::asio::const_buffer buffer,
                                   boost::system::error_code& error) = 0;
  virtual void AsyncReadSome(boost::asio::mutable_buffer buffer, Completion done) = 0;
  virtual void AsyncWriteSome(boost::asio::const_buffer buffer, Completion done) = 0;

  // True when the peer has closed or reset the idle connection, or sent something unasked.
  virtual bool PeerHasLeft() = 0;
  // True when the error of a read means only that the peer ended the stream.
  virtual bool IsEndOfStream(const boost::system::error_code& error) const = 0;
};

}  // namespace keepstow
