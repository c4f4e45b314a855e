#pragma once

#include <cstddef>

namespace keepstow {

// Where the response reader gets its bytes: a connection in the program, plain memory in the
// fuzz targets, so the parser never does I/O of its own.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Some bytes, at most size; 0 when the peer has closed the connection.
  virtual std::size_t ReadSome(char* data, std::size_t size) = 0;
};

}  // namespace keepstow
