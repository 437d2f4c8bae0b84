#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/string/Format.h"

namespace Cmd {

// Command categories, the flags of a command; the listing commands filter on them.
enum : uint32_t {
    BASE = 0x1,
    CVAR = 0x2,
    ALIAS = 0x4,
    SYSTEM = 0x8,
    RENDERER = 0x10,
    AUDIO = 0x20,
    SGAME = 0x40,
    CGAME = 0x80,
    KEY_BINDING = 0x100,
    OLD_STYLE = 0x80000000,
};

// (candidate, description) pairs offered for tab completion.
using CompletionList = std::vector<std::pair<std::string, std::string>>;

// Receives a running command's output and its follow-up commands.
class Environment {
public:
    virtual ~Environment() = default;
    virtual void Print(std::string_view text) = 0;
    virtual void ExecuteAfter(std::string_view text, bool parseCvars) = 0;
};

// Prints through Log::Notice and queues follow-ups at the front of the command buffer.
class DefaultEnvironment : public Environment {
public:
    void Print(std::string_view text) override;
    void ExecuteAfter(std::string_view text, bool parseCvars) override;
};

// The environment that commands print through: the default one except while ExecuteCommand
// runs a command for another environment.
[[nodiscard]] Environment& GetEnv();
[[nodiscard]] DefaultEnvironment& GetDefaultEnv();

class CmdBase {
public:
    // A command never unregisters itself: registered statics outlive every lookup.
    virtual ~CmdBase() = default;
    virtual void Run(const Args& args) const = 0;
    [[nodiscard]] virtual CompletionList Complete(int argNum, const Args& args, const std::string& prefix) const;

    [[nodiscard]] uint32_t GetFlags() const { return flags; }

    template <typename... Args_>
    static void Print(std::string_view format, const Args_&... args)
    {
        GetEnv().Print(Str::Format(format, args...));
    }
    static void Print(std::string_view text) { GetEnv().Print(text); }
    // "usage: <name> <syntax>", with " — <description>" when one is given.
    static void PrintUsage(const Args& args, std::string_view syntax, std::string_view description);
    // Runs the text right after the current command, in the same environment.
    static void ExecuteAfter(std::string_view text, bool parseCvars = false);

protected:
    explicit CmdBase(uint32_t flags)
        : flags(flags)
    {
    }

private:
    uint32_t flags;
};

// A command that registers itself by name when constructed (normally as a static object).
class StaticCmd : public CmdBase {
protected:
    StaticCmd(std::string name, uint32_t flags, std::string description);
    StaticCmd(std::string name, std::string description);
};

} // namespace Cmd
