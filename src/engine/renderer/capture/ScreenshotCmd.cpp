/*
 * Console commands that queue a screenshot of the whole window in one of three formats. Run checks
 * the renderer and the arguments, settles on a file name, either the caller's or the first free
 * number of the current second, and puts a ScreenshotCommand in the frame's command list. No pixel
 * is read here: the file is written when the list is run, so a name just handed out is not yet on
 * disk.
 */
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/filesystem/HomePath.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/sys/GLimp.h"

namespace {

// The names carry three digits, so the numbers run from 000 to 999.
constexpr int kNumberedNames = 1000;

// The name can come from a game module or a key binding as well as from the player: one path
// component of a few plain characters, never hidden and never a step up, so that the file
// stays in the screenshot folder.
bool IsSafeName(std::string_view name)
{
    // Single dots inside a name are fine, as in "b.x"; a leading dot or two in a row are not.
    if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos)
        return false;
    // Listing what is allowed refuses slashes, backslashes, spaces, control characters and the
    // bytes of non-ASCII letters without naming them.
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

// One instance stands for one command name. Its format number goes unchanged into the queued
// command, where 0 is TGA, 1 JPEG and 2 PNG.
class ScreenshotCmd : public Cmd::StaticCmd {
public:
    // The base is initialised before the members, so the description is formatted while
    // fileExtension still holds its text; the move comes after.
    ScreenshotCmd(std::string name, int format, std::string fileExtension)
        : StaticCmd(std::move(name), Cmd::RENDERER, Str::Format("take a screenshot in %s format", fileExtension))
        , format(format)
        , fileExtension(std::move(fileExtension))
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (!tr.registered) {
            Print("ScreenshotCmd: renderer not initialized");
            return;
        }
        // Argc counts the command's own name: 1 means no file name was given, 2 means one was.
        if (args.Argc() > 2 || (args.Argc() == 2 && !IsSafeName(args.Argv(1)))) {
            PrintUsage(args, "[name]", "");
            return;
        }
        std::string fileName;
        if (args.Argc() == 2)
            fileName = Str::Format("screenshots/tallowmere-%s.%s", args.Argv(1), fileExtension);
        else
            fileName = FirstFreeNumberedName();
        // Only the numbered search can come back empty.
        if (fileName.empty()) {
            Print("ScreenshotCmd: Couldn't create a file");
            return;
        }
        // Null when the list has no room; the command then ends without claiming a file.
        auto* command = R_QueueCommand<ScreenshotCommand>();
        if (!command)
            return;
        command->x = 0;
        command->y = 0;
        command->width = GLimp_Config().vidWidth;
        command->height = GLimp_Config().vidHeight;
        // One byte of the array is kept back for the terminator, which copy does not write. A
        // longer name is cut, and the message below prints it as cut.
        fileName.copy(command->fileName, sizeof(command->fileName) - 1);
        command->format = format;
        Print("Wrote %s", command->fileName);
    }

private:
    // The first name of the current second whose file does not exist; empty when all do.
    std::string FirstFreeNumberedName() const
    {
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become 2026 and 12.
        qtime_t now {};
        ri.RealTime(&now);
        for (int i = 0; i < kNumberedNames; ++i) {
            std::string name = Str::Format("screenshots/tallowmere_%04d-%02d-%02d_%02d%02d%02d_%03d.%s",
                now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, i, fileExtension);
            // Only files already on disk count, so two unnamed shots of the same format in one
            // frame and one second get the same name.
            if (!FS::HomePath::FileExists(name))
                return name;
        }
        return {};
    }

    int format;
    std::string fileExtension;
};

const ScreenshotCmd screenshotCmd("screenshot", 1, "jpg");
const ScreenshotCmd screenshotTGACmd("screenshotTGA", 0, "tga");
const ScreenshotCmd screenshotJPEGCmd("screenshotJPEG", 1, "jpg");
const ScreenshotCmd screenshotPNGCmd("screenshotPNG", 2, "png");

} // namespace
