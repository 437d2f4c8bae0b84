// The command line as arbitrary arguments: NUL bytes split the input into arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/startup/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments { "vexmor" };
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());

    // The warnings are expected; keep them off the terminal.
    CaptureTarget capture;
    Sys::CommandLineArgs args;
    Sys::ParseOutcome outcome = Sys::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), args);
    // One pair per cvar name whatever the case.
    for (size_t i = 0; i < args.cvars.size(); ++i) {
        if (Sys::FindCvarPair(args, args.cvars[i].first) != &args.cvars[i].second)
            std::abort();
    }
    // Every pair came from three arguments.
    if (outcome == Sys::ParseOutcome::Run && args.cvars.size() * 3 > arguments.size())
        std::abort();
    (void)Sys::CommandLineBanner(static_cast<int>(argv.size()), argv.data());
    return 0;
}
