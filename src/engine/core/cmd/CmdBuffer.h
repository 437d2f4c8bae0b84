#pragma once

#include <string>
#include <string_view>

#include "engine/core/cmd/CmdArgs.h"

namespace Cmd {

class Environment;

// Appends the commands of the text to the buffer. Any thread may call it.
void BufferCommandText(std::string_view text, bool parseCvars = false);
// The worker: splits the text and inserts its commands, in order, at the end or the front.
enum class InsertAt { End, Front };
void BufferCommandTextInternal(std::string_view text, bool parseCvars, Environment* env, InsertAt where);

// Runs the buffer until it is empty. Main thread only. When a command throws, the rest
// stays queued for the next call and the exception goes on to the caller.
void ExecuteCommandBuffer();
// Runs one command at once, bypassing the buffer. A null environment keeps the current one.
void ExecuteCommand(std::string_view text, bool parseCvars = false, Environment* env = nullptr);

// Receives the commands nobody registered. The application installs its handler; without
// one the command is reported as unknown.
using UnhandledCommandHandler = void (*)(const Args& args);
void SetUnhandledCommandHandler(UnhandledCommandHandler handler);

// Whether the command is one of those that give a cvar its value: set, seta, sets, setu.
[[nodiscard]] bool IsSetCommand(std::string_view name);

// The command as the log may show it: a value given to a secret cvar (through set, seta,
// sets, setu or the cvar's own name) is masked, and so is the join password of a "connect"
// address ("pw@host"); the rest is shown as it is.
[[nodiscard]] std::string LoggableCommandText(std::string_view text);
[[nodiscard]] std::string LoggableArgs(const Args& args);

} // namespace Cmd
