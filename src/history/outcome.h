#pragma once

#include <optional>
#include <string_view>

namespace keepstow::history {

// What one run did for one site.
enum class Outcome { kSaved, kAlreadyThere, kFailed };

// The word stored for an outcome, and back; nullopt for a word this version does not know.
std::string_view OutcomeWord(Outcome outcome);
std::optional<Outcome> OutcomeFromWord(std::string_view word);

}  // namespace keepstow::history
