#pragma once

#include <cstddef>

namespace keepstow {

// Where a response body goes, piece by piece as it arrives. Write throws on failure.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
};

}  // namespace keepstow
