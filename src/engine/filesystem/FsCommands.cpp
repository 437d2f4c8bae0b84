// The console commands that inspect the file system: "dir", "listPaths" and "which".

#include <string>
#include <system_error>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/string/Filter.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace FS {

namespace {

// Empty entries are dropped even without a filter, which a null pointer stands for. Letter case
// does not matter to the filter: "*.BSP" lets "arena.bsp" through.
bool PassesFilter(const std::string& entry, const std::string* filter)
{
    return !entry.empty() && (!filter || Com_Filter(filter->c_str(), entry.c_str(), 0));
}

} // namespace

class DirCmd : public Cmd::StaticCmd {
public:
    DirCmd()
        : StaticCmd("dir", Cmd::SYSTEM, "list all files in a given directory with the option to pass a filter")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        // The count includes the command's own name, so "dir maps *.cfg" has three arguments.
        if (args.Argc() != 2 && args.Argc() != 3) {
            PrintUsage(args, "<path> [filter]", "");
            return;
        }
        const std::string& path = args.Argv(1);
        const std::string* filter = args.Argc() == 3 ? &args.Argv(2) : nullptr;

        Print("In Paks:");
        Print("--------");
        for (const std::string& entry : PakPath::ListFiles(path)) {
            if (PassesFilter(entry, filter))
                Print(entry);
        }

        Print("\n");
        Print("In Homepath");
        Print("-----------");
        // An invalid name, a missing folder and an error while moving to the next entry all arrive
        // as the same exception and get the same message. Entries printed before the error stay on
        // the console.
        try {
            // The path goes through the home path's name rule: "dir ../.." must not list
            // folders outside it, not even for a remote console.
            for (const std::string& entry : HomePath::ListFiles(path, ThrowingError)) {
                if (PassesFilter(entry, filter))
                    Print(entry);
            }
        } catch (const std::system_error&) {
            Print("^1ERROR^*: Path does not exist");
        }
    }
};

class ListPathsCmd : public Cmd::StaticCmd {
public:
    ListPathsCmd()
        : StaticCmd("listPaths", Cmd::SYSTEM, "list filesystem search paths")
    {
    }

    // Shows the packages loaded at this moment, not the folders in pakSearchPaths where packages
    // are looked for.
    void Run(const Cmd::Args&) const override
    {
        Print("Home path: %s", homePath);
        for (const LoadedPakInfo& pak : loadedPaks)
            Print("Loaded pak: %s", pak.path);
    }
};

class WhichCmd : public Cmd::StaticCmd {
public:
    WhichCmd()
        : StaticCmd("which", Cmd::SYSTEM, "shows which pak a file is in")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() != 2) {
            PrintUsage(args, "<file>", "");
            return;
        }
        const std::string& file = args.Argv(1);
        // Only loaded packages are asked, so a file that exists just in the home path is reported
        // as not found.
        if (const LoadedPakInfo* pak = PakPath::LocateFile(file))
            Print("File \"%s\" found in \"%s\"", file, pak->path);
        else
            Print("File not found: \"%s\"", file);
    }

    [[nodiscard]] Cmd::CompletionList Complete(int argNum, const Cmd::Args&, const std::string& prefix) const override
    {
        // Argument 0 is the command's name and the command takes one file, so no other position
        // has anything to offer.
        if (argNum != 1)
            return {};
        return PakPath::CompleteFilename(prefix, "", "");
    }
};

namespace {

// Constructing these objects is what makes the commands available, so they must stay although
// nothing here refers to them.
DirCmd dirCmdRegistration;
ListPathsCmd listPathsCmdRegistration;
WhichCmd whichCmdRegistration;

} // namespace

} // namespace FS
