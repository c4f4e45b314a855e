#pragma once

#include <string>

namespace keepstow::testing {

// A gzip member holding content, as a control panel's archive would arrive.
std::string GzipOf(const std::string& content);

}  // namespace keepstow::testing
