/*
 * Ends the program on request, handing everything typed after the command name to Sys::Quit as one
 * message.
 */
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/errors/Errors.h"

namespace Sys {

class QuitCmd : public Cmd::StaticCmd {
public:
    QuitCmd()
        : StaticCmd("quit", Cmd::BASE, "quits the program")
    {
    }

    void Run(const Cmd::Args& args) const override { Sys::Quit(args.ConcatArgs(1)); }
};

namespace {
QuitCmd quitCmdRegistration;
}

} // namespace Sys
