#include "engine/core/app/Init.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <typeinfo>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/console/ConsoleHistory.h"
#include "engine/core/console/CursesConsole.h"
#include "engine/core/crash/Crash.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogFileTarget.h"
#include "engine/core/Version.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/network/NetConfig.h"
#include "engine/core/app/Application.h"
#include "engine/core/startup/CommandLine.h"
#include "engine/core/startup/HomePathCheck.h"
#include "engine/core/console/TerminalConsole.h"
#include "engine/core/os/Locale.h"
#include "engine/core/app/Shutdown.h"
#include "engine/core/os/SignalHandling.h"
#include "engine/core/app/SingleInstance.h"

namespace Sys {

namespace {

Cvar::Cvar<bool> breakpadEnabled("common.breakpad.enabled",
    "If enabled on startup, starts a process for recording crash dumps", Cvar::Temporary | Cvar::InitOnly, true);
Cvar::Cvar<bool> shutdownOnDrop("common.shutdownOnDrop", "shut down engine on game drop", Cvar::Temporary, false);

void ReadConsoleHistory()
{
    const std::string name = "conhistory";
    // Every command entered from now on writes the file again.
    Console::SetHistoryFile(FS::Path::Build(FS::homePath, name));
    std::error_code err;
    FS::File file = FS::HomePath::OpenMode(name, FS::openMode::MODE_READ, err);
    std::string text;
    if (!err)
        text = file.ReadAll(err);
    if (err) {
        if (err != std::errc::no_such_file_or_directory)
            Log::DefaultLogger().Warn("Couldn't read %s: %s", name, err.message());
        return;
    }
    // The console's line editing recalls these lines.
    Console::ReplaceHistory(Console::ParseHistoryFile(text));
}

void SetPairIfGiven(const CommandLineArgs& args, std::string_view name)
{
    if (const std::string* value = FindCvarPair(args, name))
        Cvar::SetValue(name, *value);
}

// The network opens during the application's initialisation, before the "+" commands run.
// A network cvar that one of them sets gets its value here first, so that the sockets open
// once, with it, and not on the defaults and again at the first map. The command stays in
// the list and sets the same value again.
void SetNetworkCvarsOfCommands(const std::string& commands)
{
    for (size_t start = 0; start < commands.size();) {
        size_t end = std::min(commands.find('\n', start), commands.size());
        std::string_view line(commands.data() + start, end - start);
        start = end + 1;
        bool isOneCommand = Cmd::SplitCommandText(line.data(), line.data() + line.size()) == line.data() + line.size();
        Cmd::Args args(line);
        if (isOneCommand && args.Argc() >= 3 && Cmd::IsSetCommand(args.Argv(0)) && NET_IsConfigCvar(args.Argv(1)))
            Cmd::ExecuteCommand(line);
    }
}

void PrepareCrashDumps(const std::string& libPath)
{
    std::string directory = FS::Path::Build(FS::homePath, "crashdump/");
    SetCrashPaths(directory, FS::Path::Build(libPath, "crash_server"));
    CrashLogger().Debug("Creating crash dump path: %s", directory);
    std::error_code err;
    FS::RawPath::CreatePathTo(FS::Path::Build(directory, "x"), err);
    if (err) {
        CrashLogger().Warn("Failed to create crash dump directory: %s", err.message());
        return;
    }
    if (!breakpadEnabled.Get())
        return;
    // Starting the server forks: the signal thread must not be running then (see
    // StopSignalThread). The engine goes on either in the forked child or, when the server
    // could not start, here; a new signal thread takes the termination signals in both.
    StopSignalThread();
    bool started = StartCrashHandler();
    StartSignalThread();
    if (started)
        CrashLogger().Notice("Starting crash logging server");
}

std::string TypeName(const std::type_info& type)
{
    std::string_view name = type.name();
    if (!name.empty() && name.front() == '*')
        name.remove_prefix(1);
    return std::string(name);
}

// Turns the exception being handled into a fatal error; a drop is reported with dropFormat.
[[noreturn]] void ErrorFromCurrentException(std::string_view dropFormat)
{
    try {
        throw;
    } catch (const DropErr& err) {
        Error(dropFormat, err.message());
    } catch (const std::exception& err) {
        Error("Unhandled exception (%s): %s", TypeName(typeid(err)), err.what());
    } catch (...) {
        Error("Unhandled exception of unknown type");
    }
}

} // namespace

void Init(int argc, char** argv)
{
    Application::Application& app = Application::GetApp();
    Cmd::SetUnhandledCommandHandler([](const Cmd::Args& commandArgs) {
        Application::GetApp().OnUnhandledCommand(commandArgs);
    });

    CommandLineArgs args;
    args.homePath = app.GetTraits().defaultHomePath;
    args.libPath = ExecutableDirectory();

    Log::DefaultLogger().Notice("%s %s %s", Version::kShortBanner, Version::kPlatform, Version::kBuildDate);
    Log::DefaultLogger().Notice("%s", CommandLineBanner(argc, argv));

    InstallFatalSignalHandlers();
    IgnoreFileSizeLimitSignal();

    switch (ParseCommandLine(argc, argv, args)) {
    case ParseOutcome::Run:
        break;
    case ParseOutcome::Help:
        std::fputs(HelpText(argv[0]).c_str(), stdout);
        std::fflush(stdout);
        ExitProcess(0);
    case ParseOutcome::Version:
        std::printf("%s\n", Version::kShortBanner);
        std::fflush(stdout);
        ExitProcess(0);
    }

    StartSignalThread();
    SelectCharacterLocale(&std::setlocale);
    CursesConsole_SetFrameRateReader([] { return Application::GetApp().FrameRate(); });
    StartConsole(args.curses);
    SetShutdownFunction(&Shutdown);

    // Init-only cvars must have their command-line values before anything reads them.
    std::erase_if(args.cvars, [](const auto& pair) {
        Cvar::CvarRecord record;
        if (!Cvar::FindCvar(pair.first, record) || !(record.flags & Cvar::InitOnly))
            return false;
        Cvar::SetValueForce(pair.first, pair.second);
        return true;
    });

    std::vector<std::string> pakSearchList;
    pakSearchList.push_back(FS::Path::Build(args.libPath, "pkg"));
    pakSearchList.insert(pakSearchList.end(), args.pakPaths.begin(), args.pakPaths.end());
    pakSearchList.push_back(FS::Path::Build(args.homePath, "pkg"));
    SetPairIfGiven(args, "fs_legacypaks");
    if (std::string refused = RefusedHomePathReason(args.homePath); !refused.empty())
        Sys::Error("Invalid homepath: %s", refused);
    FS::Initialize(args.homePath, args.libPath, pakSearchList);

    ConnectOrBecomeSingleInstance(args.commands);

    SetPairIfGiven(args, "logs.logFile.active");
    Log::OpenLogFile(FS::homePath);

    PrepareCrashDumps(args.libPath);
    StartSingletonListener();

    SetPairIfGiven(args, "fs_basepak");
    SetPairIfGiven(args, "fs_extrapaks");
    SetPairIfGiven(args, "fs_pakprefixes");

    app.LoadInitialConfig(args.resetConfig);
    Cmd::ExecuteCommandBuffer();

    // Again after the configuration scripts, so that every -set value stands.
    for (const auto& [name, value] : args.cvars)
        Cvar::SetValue(name, value);

    ReadConsoleHistory();
    SetNetworkCvarsOfCommands(args.commands);
    app.Initialize();
    Cmd::BufferCommandText(args.commands);
}

void StartUp(int argc, char** argv)
{
    try {
        Init(argc, argv);
    } catch (...) {
        ErrorFromCurrentException("Error during initialization: %s");
    }
}

void RunFrameLoop()
{
    for (;;) {
        try {
            try {
                Application::GetApp().Frame();
            } catch (const DropErr& err) {
                if (err.error())
                    Log::DefaultLogger().Warn("%s", err.message());
                else
                    Log::DefaultLogger().Notice("%s", err.message());
                Application::GetApp().OnDrop(err.error(), err.message());
                if (shutdownOnDrop.Get()) {
                    Shutdown(false, "Quitting: shut down engine on game drop");
                    ExitProcess(err.error() ? 1 : 0);
                }
            }
        } catch (...) {
            ErrorFromCurrentException("Error during error handling: %s");
        }
    }
}

} // namespace Sys
