#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdRegistry.h"

namespace Cmd::test {

// A command that records the arguments of every run; registered for the test's lifetime.
class RecordingCmd : public CmdBase {
public:
    explicit RecordingCmd(std::string name)
        : CmdBase(BASE)
        , m_name(std::move(name))
    {
        AddCommand(m_name, *this, "records its runs");
    }
    // Leaves the name alone when the registration was refused and another command holds it.
    ~RecordingCmd() override
    {
        auto it = GetCommandMap().find(m_name);
        if (it != GetCommandMap().end() && it->second.cmd == this)
            RemoveCommand(m_name);
    }
    RecordingCmd(const RecordingCmd&) = delete;
    RecordingCmd& operator=(const RecordingCmd&) = delete;

    void Run(const Args& args) const override { runs.push_back(args.ArgVector()); }

    mutable std::vector<std::vector<std::string>> runs;

private:
    std::string m_name;
};

// Collects what commands print and the follow-ups they ask for.
class CapturingEnvironment : public Environment {
public:
    void Print(std::string_view text) override { printed.emplace_back(text); }
    void ExecuteAfter(std::string_view text, bool) override { followUps.emplace_back(text); }

    std::vector<std::string> printed;
    std::vector<std::string> followUps;
};

} // namespace Cmd::test
