#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines entered at every console, one list for the whole process, and the file
// "conhistory" in the home path that keeps the newest 512 of them across runs.
//
//   conhistory: one entry per line, each ended by "\n", oldest first, no header; a line
//   that sets or names a secret is kept masked.
namespace Console {

inline constexpr size_t kHistoryFileLines = 512;

// Any thread; each call takes the history's mutex once.
[[nodiscard]] size_t HistorySize();
[[nodiscard]] std::optional<std::string> HistoryEntry(size_t index);
// Replaces the whole list (the start-up's read of the file, tests).
void ReplaceHistory(std::vector<std::string> lines);

// Where the file is written; empty (the default) writes none.
void SetHistoryFile(std::string path);

// Appends the line unless the newest entry is the same text, then writes the file: to a
// temporary file renamed into place, so that a crash never leaves half a history, and one
// writer at a time. A failure warns "Couldn't write %s: %s" and keeps the entry in memory.
// Gives the size of the list after the append.
size_t AddToHistory(std::string line);

// The entries of a history file's text: split at "\n", text after the last one dropped.
[[nodiscard]] std::vector<std::string> ParseHistoryFile(std::string_view text);
// The file's text for the newest entries.
[[nodiscard]] std::string HistoryFileText(const std::vector<std::string>& lines);

// The line as files and echoes may show it: the value given to a secret cvar, and the
// password part ("pw@") of a connect address, are masked.
[[nodiscard]] std::string MaskSecrets(std::string_view line);

} // namespace Console
