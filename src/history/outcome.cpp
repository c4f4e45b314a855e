/*
 * Translates between outcomes and their stored words through one table, searched in either
 * direction, so the two cannot disagree. A new outcome needs a row here and its word in the CHECK
 * of site_runs.
 */
#include "history/outcome.h"

#include <array>

namespace keepstow::history {

namespace {

struct OutcomeName {
  Outcome outcome;
  std::string_view word;
};
constexpr std::array kOutcomeNames = {OutcomeName{Outcome::kSaved, "saved"},
                                      OutcomeName{Outcome::kAlreadyThere, "already there"},
                                      OutcomeName{Outcome::kFailed, "failed"}};

}  // namespace

std::string_view OutcomeWord(Outcome outcome) {
  for (const auto& name : kOutcomeNames) {
    if (name.outcome == outcome) return name.word;
  }
  // Reached only by a value without a row in the table.
  return "failed";
}

std::optional<Outcome> OutcomeFromWord(std::string_view word) {
  for (const auto& name : kOutcomeNames) {
    if (name.word == word) return name.outcome;
  }
  return std::nullopt;
}

}  // namespace keepstow::history
