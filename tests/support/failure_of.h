#pragma once

#include <string>

#include "base/errors.h"

namespace keepstow::testing {

// The message an operation fails with, or "no failure": lets a table of cases compare one text.
template <class Operation>
std::string FailureOf(Operation operation) {
  try {
    operation();
  } catch (const KeepstowError& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace keepstow::testing
