#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Cmd::detail {

struct SplitResult {
    const char* commandEnd; // one past the command's last character, before its terminator
    const char* next;       // where the next command begins
};

// SplitCommandText, also telling where the command itself ends, so that a terminator is
// left out of the command while an escaped ';' at the very end stays in.
[[nodiscard]] SplitResult SplitCommand(const char* begin, const char* end);

// The commands of a text, as the buffer queues them: terminators dropped, at least one.
// The views point into the text.
[[nodiscard]] std::vector<std::string_view> SplitIntoCommands(std::string_view text);

// Replaces every $name$ outside quotes-escapes and block comments by the cvar's value,
// escaped so that it can neither end the command nor be expanded again.
[[nodiscard]] std::string SubstituteCvars(std::string_view text);

} // namespace Cmd::detail
