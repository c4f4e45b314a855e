/*
 * Joins path and detail into the exception's text; std::runtime_error keeps its own copy, so
 * neither view has to outlive the call.
 */
#include "history/history_error.h"

namespace keepstow::history {

std::string FileProblemText(std::string_view path, std::string_view detail) {
  return std::string(path) + ": " + std::string(detail);
}

HistoryError::HistoryError(std::string_view databasePath, std::string_view detail)
    : std::runtime_error(FileProblemText(databasePath, detail)) {}

}  // namespace keepstow::history
