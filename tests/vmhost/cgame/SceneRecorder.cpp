// The engine as the real executable runs it, on the null back end, which records the executed
// commands: after each frame whose list swapped the buffers it prints one line
//   "recorded frame <kind>=<count>... pictures=<x>:<y>:<w>:<h>:<s1>:<t1>:<s2>:<t2>,...
//   entities=<n> origin=<x> <y> <z>"
// with the commands of that frame by kind, its stretched pictures and what its last view
// drew, and a line
// "recorded drop <message>" for every drop, for a test peer that reads the output.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "engine/core/app/Application.h"
#include "engine/core/app/Init.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/testing/NullBackEnd.h"

namespace {

void PrintFrame(const std::map<std::string, int>& now, std::map<std::string, int>& before,
    Renderer::Test::NullBackEnd& executed)
{
    auto delta = [&](const std::string& kind) {
        auto at = now.find(kind);
        auto was = before.find(kind);
        return (at == now.end() ? 0 : at->second) - (was == before.end() ? 0 : was->second);
    };
    if (delta("SwapBuffers") <= 0)
        return;
    std::string pictures;
    for (std::string picture : executed.TakePictures()) {
        std::replace(picture.begin(), picture.end(), ' ', ':');
        pictures += (pictures.empty() ? "" : ",") + picture;
    }
    std::string line = "recorded frame";
    for (const auto& [kind, count] : now) {
        if (int added = delta(kind); added > 0)
            line += " " + kind + "=" + std::to_string(added);
    }
    const Renderer::Test::NullBackEnd::View view = executed.LastView();
    char tail[160];
    std::snprintf(tail, sizeof(tail), " entities=%d origin=%g %g %g", view.entities,
        static_cast<double>(view.origin[0]), static_cast<double>(view.origin[1]), static_cast<double>(view.origin[2]));
    std::printf("%s pictures=%s%s\n", line.c_str(), pictures.c_str(), tail);
    std::fflush(stdout);
    before = now;
}

} // namespace

int main(int argc, char** argv)
{
    Renderer::Test::NullBackEnd executed;
    Sys::StartUp(argc, argv);
    std::map<std::string, int> before;
    for (;;) {
        try {
            Application::GetApp().Frame();
        } catch (const Sys::DropErr& err) {
            std::printf("recorded drop %s\n", err.message().c_str());
            std::fflush(stdout);
            Log::DefaultLogger().Warn("%s", err.message());
            Application::GetApp().OnDrop(err.error(), err.message());
        }
        PrintFrame(executed.Counts(), before, executed);
    }
}
