#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace keepstow::history {

// A run that could not record its sites leaves this mark beside the history, so that a later
// status does not take the history's silence for the whole truth.
inline constexpr std::string_view kUnrecordedMarkName = "keepstow-history.unrecorded";

// Writes the mark (the owner's alone, never through a link): one UTF-8 line with when, as UTC
// text, and why, in place of an older mark. It is made where the history could not be
// written, often on a full disk, so it stays even when its text cannot be written: an empty
// mark still marks. Never fails and never waits.
void MarkUnrecorded(std::string_view folder, std::string_view reasonUtf8,
                    std::chrono::sys_seconds when) noexcept;

// Removes the mark, once a run has recorded every site of its own. No mark is no failure;
// throws HistoryError naming the file when it cannot be removed.
void ClearUnrecordedMark(std::string_view folder);

// The mark's text (its line, without the line end); none when there is no mark. A mark that
// is there but cannot be read, is empty, or is no regular file still gives a text, saying
// so. Never opens what is no regular file, so it never waits.
std::optional<std::string> UnrecordedMark(std::string_view folder);

}  // namespace keepstow::history
