#include "engine/core/cmd/CmdBase.h"
#include "engine/core/errors/FaultInjection.h"

namespace {

// Provokes every kind of failure on demand, so that the error and crash paths can be tried.
class InjectFaultCmd : public Cmd::StaticCmd {
public:
    InjectFaultCmd()
        : StaticCmd("injectFault", 0, "make the program error and crash")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (!Sys::RunInjectFault(args.ArgVector()))
            Print(Sys::kInjectFaultUsage, args.Argv(0));
    }
};

InjectFaultCmd injectFaultCmdRegistration;

} // namespace
