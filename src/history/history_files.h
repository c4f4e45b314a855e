#pragma once

#include <sys/types.h>

#include <array>
#include <string>
#include <string_view>

namespace keepstow::history {

// The history's file, inside the archives' folder, and the companions SQLite keeps beside it
// while it is in WAL mode.
inline constexpr std::string_view kHistoryFileName = "keepstow-history.sqlite";
inline constexpr std::array<std::string_view, 2> kHistoryCompanionSuffixes = {"-wal", "-shm"};

// A file of the folder, whether or not the folder ends with '/'.
std::string FolderFilePath(std::string_view folder, std::string_view name);
std::string HistoryPath(std::string_view folder);

// The system's description of an errno value, as UTF-8.
std::string SystemErrorUtf8(int err);

// What stands at a name instead of a regular file: "здесь канал (FIFO), а не обычный файл".
std::string NotRegularFileText(mode_t mode);

// Looks at the name without opening it or following a link, since opening a FIFO waits for a
// writer: false when nothing stands there, true for a regular file. Anything else throws
// HistoryError naming the file and what stands there.
bool RegularFileStandsAt(const std::string& path);

// The same for the database's -wal and -shm, which SQLite would open without asking.
void RefuseSpecialCompanions(const std::string& databasePath);

}  // namespace keepstow::history
