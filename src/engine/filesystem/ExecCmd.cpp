// The script commands "exec" (the player's scripts under the home path's config/ folder) and
// "preset" (scripts shipped in the loaded packages). They live with the file system because
// that is where they read from.

#include <string>
#include <system_error>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/Nesting.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/ConfigFiles.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"

namespace Cmd {

namespace {

class ExecCmd : public StaticCmd {
public:
    ExecCmd(std::string name, bool isConfig)
        : StaticCmd(std::move(name), BASE, "executes a command file")
        , isConfig(isConfig)
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() < 2) {
            PrintUsage(args, "[-q|-f|-s] <filename> [<arguments>…]",
                isConfig ? "execute a user script file from config/ (-q = skip \"execing ...\" message, -f = skip fail "
                           "message, -s = -q -f)."
                         : "execute a script file from a pak (-q = skip \"execing ...\" message, -f = skip fail "
                           "message, -s = -q -f).");
            return;
        }
        bool quiet = false;
        bool silentFailure = false;
        int fileArg = 1;
        if (args.Argc() >= 3 && args.Argv(1).size() >= 2 && args.Argv(1)[0] == '-') {
            // Only the letter after the dash counts; unknown letters are accepted and do nothing.
            char option = args.Argv(1)[1];
            quiet = option == 'q' || option == 's';
            silentFailure = option == 'f' || option == 's';
            fileArg = 2;
        }
        const std::string& fileName = args.Argv(fileArg);
        int firstScriptArg = fileArg + 1;
        if (!MayNest(isConfig ? "exec" : "preset", "file", fileName))
            return;

        std::error_code err;
        std::string script = ReadScript(fileName, err);
        if (!err) {
            if (!quiet)
                Print("execing '%s'", fileName);
            // Front insertions run last-inserted first: the script goes in before the settings
            // so that the settings take effect before its first command.
            ExecuteNested(script, true);
        } else if (!silentFailure) {
            Print("couldn't exec '%s'", fileName);
        } else if (!IsMissingFile(err)) {
            // Only a missing file may pass unseen: a script that exists but cannot be read
            // holds settings that are now not in force.
            Log::DefaultLogger().Warn("couldn't exec '%s': %s", fileName, err.message());
        }
        if (isConfig)
            NoteConfigFileRead(fileName, !err || IsMissingFile(err));
        ExecuteAfter(ArgumentSettings(args, firstScriptArg), false);
    }

    CompletionList Complete(int argNum, const Args& args, const std::string& prefix) const override
    {
        int fileArg = !args.Argv(1).empty() && args.Argv(1)[0] == '-' ? 2 : 1;
        if (argNum != fileArg)
            return {};
        if (isConfig)
            return FS::HomePath::CompleteFilename(prefix, "config", ".cfg", true, false);
        return FS::PakPath::CompleteFilename(prefix, "", ".cfg");
    }

private:
    std::string ReadScript(const std::string& fileName, std::error_code& err) const
    {
        if (!isConfig)
            return FS::PakPath::ReadFile(fileName, err);
        FS::File file = FS::HomePath::OpenMode("config/" + fileName, FS::MODE_READ, err);
        if (err)
            return {};
        return file.ReadAll(err);
    }

    static bool IsMissingFile(const std::error_code& err)
    {
        return err == std::errc::no_such_file_or_directory || err == FS::filesystem_error::no_such_file;
    }

    // "set arg_all", "set arg_count" and one "set arg_N" per script argument, one a line.
    static std::string ArgumentSettings(const Args& args, int first)
    {
        int count = args.Argc() > first ? args.Argc() - first : 0;
        std::string text = "set arg_all " + Escape(args.ConcatArgs(first)) + "\n";
        text += Str::Format("set arg_count %d\n", count);
        for (int i = 0; i < count; ++i)
            text += Str::Format("set arg_%d %s\n", i, Escape(args.Argv(first + i)));
        return text;
    }

    // True reads from config/ under the home path, false from the loaded packages.
    bool isConfig;
};

ExecCmd execCmdRegistration("exec", true);
ExecCmd presetCmdRegistration("preset", false);

} // namespace

} // namespace Cmd
