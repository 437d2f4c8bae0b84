/*
 * Connects commands to the environment that takes their output and follow-up text. The static
 * helpers of CmdBase go through GetEnv, which reads one process-wide pointer that ExecuteCommand
 * redirects while a command runs.
 */
#include "engine/core/cmd/CmdBase.h"

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/detail/CurrentEnvironment.h"

namespace Cmd {

void DefaultEnvironment::Print(std::string_view text)
{
    // Passed as an argument, not as the format, so percent signs in the output stay literal.
    Log::Notice("%s", text);
}

void DefaultEnvironment::ExecuteAfter(std::string_view text, bool parseCvars)
{
    // Each call inserts at the front, so of two follow-ups the one queued last runs first.
    BufferCommandTextInternal(text, parseCvars, this, InsertAt::Front);
}

DefaultEnvironment& GetDefaultEnv()
{
    // Function-local: static commands of other translation units may print before main.
    static DefaultEnvironment env;
    return env;
}

namespace detail {

Environment*& CurrentEnv()
{
    static Environment* current = &GetDefaultEnv();
    return current;
}

} // namespace detail

Environment& GetEnv()
{
    return *detail::CurrentEnv();
}

CompletionList CmdBase::Complete(int, const Args&, const std::string&) const
{
    return {};
}

void CmdBase::PrintUsage(const Args& args, std::string_view syntax, std::string_view description)
{
    if (description.empty())
        Print("%s: %s %s", "usage", args.Argv(0), syntax);
    else
        Print("%s: %s %s — %s", "usage", args.Argv(0), syntax, description);
}

void CmdBase::ExecuteAfter(std::string_view text, bool parseCvars)
{
    GetEnv().ExecuteAfter(text, parseCvars);
}

StaticCmd::StaticCmd(std::string name, uint32_t flags, std::string description)
    : CmdBase(flags)
{
    // Runs before the derived constructor's body, so nothing may call Run until construction has
    // finished.
    AddCommand(std::move(name), *this, std::move(description));
}

StaticCmd::StaticCmd(std::string name, std::string description)
    : StaticCmd(std::move(name), 0, std::move(description))
{
}

} // namespace Cmd
