#pragma once

#include <string>
#include <string_view>

namespace Log {

// The text as the terminal and the log file may show it: every C0 control character but
// newline and tab written as a visible escape ("\x1b" for ESC), so that text from packages,
// scripts, modules or standard input cannot move the cursor, clear the screen or ring the
// bell. The engine's colour codes ("^3") are not control characters and pass unchanged.
// Returns text itself when it holds none, else the escaped copy kept in storage.
[[nodiscard]] std::string_view VisibleText(std::string_view text, std::string& storage);

} // namespace Log
