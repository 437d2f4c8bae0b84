// Command text from any source: the splitter, the tokeniser, cvar substitution and both
// quoting functions must take any bytes, and quoting must survive the tokeniser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/detail/CommandText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Cvar::SetValue("f", "a;b \"c\" $f$ \\ //");

    size_t covered = 0;
    for (std::string_view command : Cmd::detail::SplitIntoCommands(text)) {
        // Commands are consecutive pieces of the text, separated by at most one terminator.
        if (text.substr(covered, command.size()) != command)
            std::abort();
        covered += command.size();
        if (covered < text.size())
            ++covered;

        Cmd::Args args(command);
        Cmd::Args substituted(Cmd::detail::SubstituteCvars(command));
        (void)substituted;
        for (const std::string& arg : args.ArgVector()) {
            if (arg.find('\n') != std::string::npos)
                continue;
            if (Cmd::Args(Cmd::Escape(arg)).ArgVector() != std::vector<std::string>{arg})
                std::abort();
        }
    }
    if (covered != text.size())
        std::abort();

    // Cmd_QuoteString works on C strings and keeps at most 8190 bytes.
    if (size < 2000 && text.find('\0') == std::string_view::npos) {
        std::string cString(text);
        if (Cmd::Args(Cmd_QuoteString(cString.c_str())).ArgVector() != std::vector<std::string>{cString})
            std::abort();
    }
    return 0;
}
