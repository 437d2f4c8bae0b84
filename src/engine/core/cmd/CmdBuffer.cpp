#include "engine/core/cmd/CmdBuffer.h"

#include <deque>
#include <mutex>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/NameKey.h"
#include "engine/core/detail/CommandLogger.h"
#include "engine/core/detail/CommandText.h"
#include "engine/core/detail/CurrentEnvironment.h"

namespace Cmd {

namespace {

// One buffered text, split a command at a time as the drain reaches it: a configuration
// file of many thousand lines is one entry, not one per line. Splitting depends on the text
// alone, so splitting late gives the same commands; text that a command inserts at the front
// still runs before the rest of its block.
struct BufferEntry {
    std::string block;
    size_t offset;      // where the block's next command begins
    Environment* env;   // null keeps the current environment
    bool parseCvars;
};

// The one structure shared between threads: any thread appends, the main thread drains.
// A deque, because the drain takes from the front and follow-ups are inserted there.
struct CommandBuffer {
    std::mutex mutex;
    std::deque<BufferEntry> entries;
};

CommandBuffer& GetBuffer()
{
    static CommandBuffer buffer;
    return buffer;
}

void ReportUnknownCommand(const Args& args)
{
    Log::DefaultLogger().Notice("Unknown command '%s'", args.Argv(0));
}

UnhandledCommandHandler unhandledCommandHandler = ReportUnknownCommand;

// Restores the default environment however Run ends, a drop included.
class EnvironmentScope {
public:
    explicit EnvironmentScope(Environment* env)
    {
        if (env)
            detail::CurrentEnv() = env;
    }
    ~EnvironmentScope() { detail::CurrentEnv() = &GetDefaultEnv(); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;
};

// How many leading arguments of a secret assignment may be shown; 0 when nothing is secret.
int ShownArgumentsOfSecret(const Args& args)
{
    if (args.Argc() >= 3 && IsSetCommand(args.Argv(0)) && Cvar::IsSecret(args.Argv(1)))
        return 2;
    if (args.Argc() >= 2 && Cvar::IsSecret(args.Argv(0)))
        return 1;
    return 0;
}

// "connect [scheme://]password@host": the join password before the at sign is a secret too.
bool MaskConnectPassword(const Args& args, std::string& text)
{
    if (args.Argc() < 2 || !Str::IsIEqual(args.Argv(0), "connect"))
        return false;
    bool masked = false;
    text = Escape(args.Argv(0));
    for (int i = 1; i < args.Argc(); ++i) {
        std::string arg = args.Argv(i);
        const size_t at = arg.find('@');
        if (at != std::string::npos) {
            const size_t scheme = arg.find("://");
            const size_t start = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
            arg.replace(start, at - start, "********");
            masked = true;
        }
        text += " " + Escape(arg);
    }
    return masked;
}

std::string MaskedArgs(const Args& args, int shown)
{
    std::string text;
    for (int i = 0; i < shown; ++i)
        text += Escape(args.Argv(i)) + " ";
    return text + "********";
}

// The argument storage of finished commands, reused so that a long script allocates
// nothing per command. A stack, because commands run commands.
std::vector<std::vector<std::string>>& SpareArgStorage()
{
    thread_local std::vector<std::vector<std::string>> spare;
    return spare;
}

// Arguments tokenised into spare storage, which goes back to the stack however the
// command ends, a drop included.
class RecycledArgs {
public:
    explicit RecycledArgs(std::string_view text)
        : args(text, TakeSpare())
    {
    }
    ~RecycledArgs()
    {
        constexpr size_t kMaxSpare = 16;
        auto& spare = SpareArgStorage();
        if (spare.size() < kMaxSpare)
            spare.push_back(std::move(args).TakeStorage());
    }
    RecycledArgs(const RecycledArgs&) = delete;
    RecycledArgs& operator=(const RecycledArgs&) = delete;

    Args args;

private:
    static std::vector<std::string> TakeSpare()
    {
        auto& spare = SpareArgStorage();
        if (spare.empty())
            return {};
        std::vector<std::string> storage = std::move(spare.back());
        spare.pop_back();
        return storage;
    }
};

} // namespace

bool IsSetCommand(std::string_view name)
{
    return Str::IsIEqual(name, "set") || Str::IsIEqual(name, "seta") || Str::IsIEqual(name, "sets")
        || Str::IsIEqual(name, "setu");
}

std::string LoggableArgs(const Args& args)
{
    if (std::string text; MaskConnectPassword(args, text))
        return text;
    int shown = ShownArgumentsOfSecret(args);
    return shown ? MaskedArgs(args, shown) : args.ConcatArgs(0);
}

std::string LoggableCommandText(std::string_view text)
{
    Args args(text);
    if (std::string masked; MaskConnectPassword(args, masked))
        return masked;
    int shown = ShownArgumentsOfSecret(args);
    return shown ? MaskedArgs(args, shown) : std::string(text);
}

namespace detail {

std::vector<std::string_view> SplitIntoCommands(std::string_view text)
{
    std::vector<std::string_view> commands;
    const char* current = text.data();
    const char* end = text.data() + text.size();
    // At least once, so that an empty text still yields its one (empty) command.
    do {
        SplitResult split = SplitCommand(current, end);
        commands.emplace_back(current, static_cast<size_t>(split.commandEnd - current));
        current = split.next;
    } while (current != end);
    return commands;
}

} // namespace detail

void BufferCommandTextInternal(std::string_view text, bool parseCvars, Environment* env, InsertAt where)
{
    BufferEntry entry{std::string(text), 0, env, parseCvars};
    CommandBuffer& buffer = GetBuffer();
    std::lock_guard<std::mutex> lock(buffer.mutex);
    if (where == InsertAt::End)
        buffer.entries.push_back(std::move(entry));
    else
        buffer.entries.push_front(std::move(entry));
}

void BufferCommandText(std::string_view text, bool parseCvars)
{
    BufferCommandTextInternal(text, parseCvars, nullptr, InsertAt::End);
}

void ExecuteCommandBuffer()
{
    CommandBuffer& buffer = GetBuffer();
    // The running command's own copy: its block may be gone, or moved, once the lock is let go.
    std::string command;
    std::unique_lock<std::mutex> lock(buffer.mutex);
    while (!buffer.entries.empty()) {
        BufferEntry& front = buffer.entries.front();
        const char* begin = front.block.data() + front.offset;
        const char* end = front.block.data() + front.block.size();
        detail::SplitResult split = detail::SplitCommand(begin, end);
        command.assign(begin, split.commandEnd);
        Environment* env = front.env;
        bool parseCvars = front.parseCvars;
        // An empty text still yields its one (empty) command, as SplitIntoCommands does.
        if (split.next == end)
            buffer.entries.pop_front();
        else
            front.offset = static_cast<size_t>(split.next - front.block.data());
        // Never held while a command runs: commands buffer text of their own.
        lock.unlock();
        ExecuteCommand(command, parseCvars, env);
        lock.lock();
    }
}

void ExecuteCommand(std::string_view text, bool parseCvars, Environment* env)
{
    RecycledArgs recycled(parseCvars ? std::string_view(detail::SubstituteCvars(text)) : text);
    const Args& args = recycled.args;
    if (detail::CommandLogger().Admits(Log::Level::DEBUG)) {
        // A substituted reference may have named a secret cvar that the raw text hides.
        std::string ignored;
        bool secret = ShownArgumentsOfSecret(args) > 0 || MaskConnectPassword(args, ignored);
        detail::CommandLogger().Debug("Execing command '%s'", secret ? LoggableArgs(args) : LoggableCommandText(text));
    }
    legacyArgs = args.ArgVector();
    if (args.Argc() == 0)
        return;

    auto& map = GetCommandMap();
    auto it = map.find(args.Argv(0));
    if (it == map.end()) {
        unhandledCommandHandler(args);
        return;
    }
    EnvironmentScope scope(env);
    it->second.cmd->Run(args);
}

void SetUnhandledCommandHandler(UnhandledCommandHandler handler)
{
    unhandledCommandHandler = handler ? handler : ReportUnknownCommand;
}

} // namespace Cmd
