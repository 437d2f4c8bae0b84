/*
 * Writes the log-file slot's messages to a file and reports a failing file through the other two
 * targets. OpenLogFile opens it at start-up; until then Process answers false, so the slot holds
 * early messages and hands them over with the first message after the open. While
 * logs.logFile.active is off, Process answers true without writing, which drops the messages.
 * Start-up, flushing and Process share one LogFileState, guarded by its own mutex.
 */
#include "engine/core/log/LogFileTarget.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/VisibleText.h"
#include "engine/core/string/Format.h"

namespace Log {

namespace {

Cvar::Cvar<bool> logFileActive("logs.logFile.active", "are the logs sent in the logfile", 0, true);
Cvar::Cvar<std::string> logFileName("logs.logFile.filename", "the name of the logfile",
    Cvar::InitOnly | Cvar::Temporary, "vexmor.log");
Cvar::Cvar<bool> logFileOverwrite("logs.logFile.overwrite",
    "if true the logfile is deleted at each run else the logs are just appended", Cvar::InitOnly | Cvar::Temporary, true);
Cvar::Cvar<bool> logFileForceFlush("logs.logFile.forceFlush",
    "are all the logs flushed immediately (more accurate but slower)", Cvar::InitOnly | Cvar::Temporary, false);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Touched by Process under the slot's mutex and by start-up and shut-down outside it.
struct LogFileState {
    // Process takes this while already holding the slot's mutex. Code that holds it must therefore
    // not dispatch to the log-file slot directly, or the two locks would be taken in opposite
    // orders.
    std::mutex mutex;
    std::unique_ptr<std::FILE, FileCloser> file;
    bool startupDone = false;
    std::string homePath;
    // Each failure is reported once, not once per message.
    bool writeFailureReported = false;
    bool openFailureReported = false;
};

LogFileState& State()
{
    static LogFileState state;
    return state;
}

// Statics of one unit are initialised from top to bottom, so the cvars above exist before the
// target is registered and can be handed a message.
LogFileTarget logFileTarget;
[[maybe_unused]] const bool logFileTargetRegistered = (RegisterTarget(LogFileSlot, &logFileTarget), true);

// The file by the start-up rules; the error text on failure.
std::unique_ptr<std::FILE, FileCloser> Open(const std::string& path, std::string& error)
{
    // Truncation or appending is settled here, by open. The mode applies only when the file is
    // created; an existing file keeps its own.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (logFileOverwrite.Get() ? O_TRUNC : O_APPEND);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // fdopen does not truncate, so "a" fits both cases. From here on the stream owns the
    // descriptor and closes it.
    std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "a"));
    if (!file) {
        error = std::strerror(errno);
        // No stream took the descriptor over, so it is closed by hand, after errno has been read
        // because close may change it.
        close(fd);
        return nullptr;
    }
    // setvbuf must come before any other operation on the stream.
    if (logFileForceFlush.Get() && setvbuf(file.get(), nullptr, _IOLBF, 8192) != 0) {
        error = "cannot make the file line-buffered";
        return nullptr;
    }
    return file;
}

std::string PathOf(const LogFileState& state)
{
    if (state.homePath.empty())
        return logFileName.Get();
    return state.homePath + "/" + logFileName.Get();
}

} // namespace

bool LogFileTarget::Process(const std::deque<std::string>& pending)
{
    if (!logFileActive.Get())
        return true;
    LogFileState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.file) {
        // Turned on after start-up found it off: open it now, by the same rules.
        if (!state.startupDone || state.openFailureReported)
            return false;
        std::string error;
        state.file = Open(PathOf(state), error);
        if (!state.file) {
            state.openFailureReported = true;
            // Process runs under its slot's mutex, so the report is deferred until the dispatch is
            // over; the mask leaves out the log file, which could not take it.
            DispatchLater(Str::Format("^3Warn: Could not open log file %s: %s", logFileName.Get(), error), kMaskGraphical | kMaskTty);
            return false;
        }
    }
    std::FILE* file = state.file.get();
    std::string visible;
    for (const std::string& message : pending) {
        std::string_view text = VisibleText(message, visible);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fputc('\n', file);
    }
    // The stream's error flag stays set once raised, so one check covers the whole batch.
    if (!std::ferror(file)) {
        // A later failure counts as a new one and is reported again.
        state.writeFailureReported = false;
        return true;
    }
    // Disk full or the like: keep the messages pending (the slot bounds them) rather than
    // throw out of a logging call, and say so where it can still be seen.
    int savedErrno = errno;
    // Without this the next call would see the old error even if its own writes succeed.
    std::clearerr(file);
    if (!state.writeFailureReported) {
        state.writeFailureReported = true;
        DispatchLater(Str::Format("^3Warn: The log file %s cannot be written: %s", logFileName.Get(), std::strerror(savedErrno)),
            kMaskGraphical | kMaskTty);
    }
    return false;
}

void OpenLogFile(std::string_view homePath)
{
    LogFileState& state = State();
    std::string error;
    {
        std::lock_guard lock(state.mutex);
        state.homePath = std::string(homePath);
        // Set before the active check, so that Process may open the file if the cvar is turned on
        // later.
        state.startupDone = true;
        if (!logFileActive.Get())
            return;
        state.file = Open(PathOf(state), error);
        if (state.file)
            return;
    }
    // Outside the block, so the mutex is free: a message logged from here would come back to
    // Process, which locks it again.
    Sys::Error("Could not open log file %s: %s", logFileName.Get(), error);
}

bool FlushLogFile()
{
    LogFileState& state = State();
    std::lock_guard lock(state.mutex);
    // With no file open there is nothing to flush, which counts as success.
    return !state.file || std::fflush(state.file.get()) == 0;
}

} // namespace Log
