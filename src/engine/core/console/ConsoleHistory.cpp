#include "engine/core/console/ConsoleHistory.h"

#include <deque>
#include <fcntl.h>
#include <mutex>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/detail/CommandText.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Syscalls.h"
#include "engine/core/string/String.h"

namespace Console {

namespace {

struct HistoryState {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::string path;
    // The file's text for the newest entries, kept up to date entry by entry once built, so
    // that a write after a command masks one line instead of all of them; and the length of
    // each of its lines, oldest first.
    std::string fileText;
    std::deque<size_t> fileLineLengths;
    bool fileTextBuilt = false;
};

HistoryState& State()
{
    static HistoryState state;
    return state;
}

// Held for a whole write of the file, so that two writes never mix; never together with
// the list's mutex except to copy the entries.
std::mutex& WriterMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The failed call's error as the warning shows it.
template <typename T>
bool Failed(const Sys::Result<T>& result, std::string& error)
{
    if (!result.Failed())
        return false;
    error = result.Error().message();
    return true;
}

bool WriteAll(int fd, std::string_view text, std::string& error)
{
    while (!text.empty()) {
        auto written = Sys::Write(fd, text.data(), text.size());
        if (Failed(written, error))
            return false;
        text.remove_prefix(written.Value());
    }
    return true;
}

// The file's new text replaces the old only once it is all written, so that a crash of the
// process during the write leaves the old file. No fsync: the file is written after every
// command, and waiting for the disk each time would make typing wait too.
bool WriteFile(const std::string& path, std::string_view text, std::string& error)
{
    const std::string temporary = path + ".tmp";
    auto fd = Sys::Open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Failed(fd, error))
        return false;
    // An existing temporary file keeps its mode through O_CREAT: the history may hold
    // commands the player would not show.
    bool ok = !Failed(Sys::FChmod(fd.Value().Get(), 0600), error) && WriteAll(fd.Value().Get(), text, error);
    auto closed = Sys::Close(std::move(fd.Value()));
    ok = ok && !Failed(closed, error) && !Failed(Sys::Rename(temporary, path), error);
    if (!ok)
        (void)Sys::Unlink(temporary);
    return ok;
}

std::string MaskConnectPassword(std::string_view command)
{
    Cmd::Args args(command);
    if (args.Argc() < 2 || !Str::IsIEqual(args.Argv(0), "connect"))
        return std::string(command);
    std::string masked;
    bool changed = false;
    for (int i = 0; i < args.Argc(); ++i) {
        std::string arg = args.Argv(i);
        size_t at = arg.rfind('@');
        if (i > 0 && at != std::string::npos) {
            arg = std::string(Cvar::kSecretMask) + arg.substr(at);
            changed = true;
        }
        masked += (i ? " " : "") + Cmd::Escape(arg);
    }
    return changed ? masked : std::string(command);
}

} // namespace

size_t HistorySize()
{
    std::lock_guard lock(State().mutex);
    return State().lines.size();
}

std::optional<std::string> HistoryEntry(size_t index)
{
    std::lock_guard lock(State().mutex);
    if (index >= State().lines.size())
        return {};
    return State().lines[index];
}

void ReplaceHistory(std::vector<std::string> lines)
{
    std::lock_guard lock(State().mutex);
    State().lines = std::move(lines);
    State().fileTextBuilt = false;
}

void SetHistoryFile(std::string path)
{
    std::lock_guard lock(State().mutex);
    State().path = std::move(path);
}

namespace {

// The state's mutex is held.
void AppendFileLine(HistoryState& state, std::string masked)
{
    masked += '\n';
    state.fileText += masked;
    state.fileLineLengths.push_back(masked.size());
    if (state.fileLineLengths.size() <= kHistoryFileLines)
        return;
    state.fileText.erase(0, state.fileLineLengths.front());
    state.fileLineLengths.pop_front();
}

// The state's mutex is held. Built at the first write rather than when the entries arrive,
// so that the start-up's entries are masked with every secret setting registered.
void BuildFileText(HistoryState& state)
{
    state.fileText.clear();
    state.fileLineLengths.clear();
    size_t first = state.lines.size() > kHistoryFileLines ? state.lines.size() - kHistoryFileLines : 0;
    for (size_t i = first; i < state.lines.size(); ++i)
        AppendFileLine(state, MaskSecrets(state.lines[i]));
    state.fileTextBuilt = true;
}

} // namespace

size_t AddToHistory(std::string line)
{
    HistoryState& state = State();
    std::string masked = MaskSecrets(line);
    size_t size;
    {
        std::lock_guard lock(state.mutex);
        if (state.lines.empty() || state.lines.back() != line) {
            state.lines.push_back(std::move(line));
            if (state.fileTextBuilt)
                AppendFileLine(state, std::move(masked));
        }
        size = state.lines.size();
    }
    std::lock_guard writer(WriterMutex());
    std::string path;
    std::string text;
    {
        std::lock_guard lock(state.mutex);
        path = state.path;
        if (path.empty())
            return size;
        if (!state.fileTextBuilt)
            BuildFileText(state);
        text = state.fileText;
    }
    std::string error;
    if (!WriteFile(path, text, error))
        Log::DefaultLogger().Warn("Couldn't write %s: %s", path, error);
    return size;
}

std::vector<std::string> ParseHistoryFile(std::string_view text)
{
    std::vector<std::string> lines;
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string HistoryFileText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += MaskSecrets(line);
        text += '\n';
    }
    return text;
}

std::string MaskSecrets(std::string_view line)
{
    std::string_view prefix;
    if (!line.empty() && (line.front() == '/' || line.front() == '\\')) {
        prefix = line.substr(0, 1);
        line.remove_prefix(1);
    }
    std::string masked(prefix);
    bool first = true;
    bool changed = false;
    for (std::string_view command : Cmd::detail::SplitIntoCommands(line)) {
        if (!first)
            masked += ';';
        first = false;
        std::string text = Cmd::LoggableCommandText(command);
        if (text == command)
            text = MaskConnectPassword(command);
        changed = changed || text != command;
        masked += text;
    }
    // Lines without a secret stay exactly as typed.
    return changed ? masked : std::string(prefix) + std::string(line);
}

} // namespace Console
