#pragma once

#include <chrono>
#include <exception>

namespace keepstow {

// The most a busy panel's Retry-After holds a site back: beyond it the night would run out.
inline constexpr std::chrono::seconds kMostRetryAfter = std::chrono::minutes(10);

// A failure that may well pass by itself: a connection refused, reset or timed out (a panel
// restarting, a flaky line), a 5xx or 429 answer, a body cut short. A refused login, something
// that is no archive, a certificate refused, a list or folder error and a stop are never that:
// trying again would only fail the same way.
bool IsTransientFailure(const std::exception_ptr& failure);

// The wait before retry number `retry` (1 for the first) after that failure: firstDelay, doubled
// for each retry after the first; a 429's or 503's Retry-After in its place, up to
// kMostRetryAfter.
std::chrono::seconds RetryWait(std::chrono::seconds firstDelay, int retry,
                               const std::exception_ptr& failure);

}  // namespace keepstow
