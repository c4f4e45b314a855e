#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/body_sink.h"
#include "integrity/gzip_check.h"

namespace keepstow {

// Undoes a gzip Content-Encoding on the way to the file. A server may gzip the archive once
// more (the body inflates to another gzip stream: the inflated bytes are the archive), or only
// label the archive's own compression as a coding (the body inflates to a tar: the body as it
// came is the archive). Anything else it inflates to is stored inflated, for the archive check
// to judge.
class GzipContentSink : public BodySink {
 public:
  explicit GzipContentSink(BodySink& target);

  void Write(const char* data, std::size_t size) override;
  // The body has ended: passes on what was held back; fails when the coding was cut or damaged.
  void Finish();

 private:
  enum class Mode { Undecided, Inflated, AsItCame };
  bool TakeInflated(const unsigned char* data, std::size_t size);
  void Decide(Mode mode);

  BodySink& target_;
  GzipCheck inflater_;
  Mode mode_ = Mode::Undecided;
  std::string heldBody_;      // the body as it came, until the mode is known
  std::string heldInflated_;  // its first inflated bytes, until the mode is known
};

// The sink a body with this Content-Encoding goes through, or none when it goes to the file as
// it comes. A coding other than gzip fails, naming it.
std::unique_ptr<GzipContentSink> ContentDecoder(std::optional<std::string_view> coding,
                                                BodySink& target);

}  // namespace keepstow
