/*
 * Sorts a failed try by rethrowing its stored exception and catching it by type, to tell whether
 * the failure may pass and how long to wait, so neither function may be given a null pointer.
 */
#include "run/site_retry.h"

#include <algorithm>

#include "http/session_errors.h"
#include "run/site_backup.h"

namespace keepstow {

bool IsTransientFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ArchiveCutShort&) {
    return true;
  } catch (const ConnectionClosedGracefully&) {
    return true;
  } catch (const SocketError& e) {
    switch (e.Number()) {
      case socket_errors::kConnectionRefused:
      case socket_errors::kConnectionReset:
      case socket_errors::kTimedOut:
      case socket_errors::kBrokenPipe: return true;
      default: return false;
    }
  } catch (const HttpStatusError& e) {
    return e.Code() == 429 || (e.Code() >= 500 && e.Code() <= 599);
  } catch (...) {
    return false;
  }
}

// With a firstDelay of 30 s, retry 3 waits 30 * 2^2 = 120 s.
std::chrono::seconds RetryWait(std::chrono::seconds firstDelay, int retry,
                               const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpStatusError& e) {
    // A 429 or 503 without a Retry-After falls through to the doubling, as does a failure of any
    // other type.
    if ((e.Code() == 429 || e.Code() == 503) && e.RetryAfter()) {
      return std::min(*e.RetryAfter(), kMostRetryAfter);
    }
  } catch (...) {
  }
  // At most ten retries: the doubling stays far from overflowing.
  return firstDelay * (1LL << std::clamp(retry - 1, 0, 30));
}

}  // namespace keepstow
