#pragma once

// Helpers for the tests of the scripting commands; no library code includes this.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"

namespace Cmd::test {

// Keeps what commands print; follow-ups go through the real buffer like the default ones.
class PrintingEnvironment : public DefaultEnvironment {
public:
    void Print(std::string_view text) override { printed.emplace_back(text); }
    std::vector<std::string> printed;
};

// Runs the text through the command buffer until it is drained, and returns what was printed.
inline std::vector<std::string> RunScript(std::string_view text)
{
    static PrintingEnvironment env;
    env.printed.clear();
    BufferCommandTextInternal(text, false, &env, InsertAt::End);
    ExecuteCommandBuffer();
    return env.printed;
}

} // namespace Cmd::test
