#include "history/history_error.h"

namespace keepstow::history {

HistoryError::HistoryError(std::string_view databasePath, std::string_view detail)
    : std::runtime_error(std::string(databasePath) + ": " + std::string(detail)) {}

}  // namespace keepstow::history
