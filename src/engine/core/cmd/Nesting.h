#pragma once

#include <string_view>

// Commands that queue command text of their own (an alias, "vstr", "exec") form chains:
// what they queue may queue more. The chain's depth bounds it, so that a text that runs
// itself through the buffer ends instead of refilling the buffer for ever. Main thread only.
namespace Cmd {

// How deep such a chain may go before it counts as endless recursion.
inline constexpr int kMaxNestingDepth = 1000;

// Whether the running command may queue its text one level deeper. False when its chain was
// dropped already, or when the chain is kMaxNestingDepth deep: then it prints
// "recursive <command> call at <noun> <name>" and drops what is left of the chain.
[[nodiscard]] bool MayNest(std::string_view command, std::string_view noun, std::string_view name);

// Queues text right after the running command, one level deeper in its chain; its output
// goes where the command that started the chain prints. Call after MayNest said yes.
void ExecuteNested(std::string_view text, bool parseCvars);

} // namespace Cmd
