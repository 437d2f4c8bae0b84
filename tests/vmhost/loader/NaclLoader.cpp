// Stand-in for the NaCl loader: checks the argument list the engine builds, checks that
// the runtime and the module are files of this build, moves the module's socket to
// descriptor 100 as "-i 100:N" asks and runs the module with "100".
//
//   [-Q] [-g] [-v...] -B <runtime> -e -i 100:<fd> -- <module> 100

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/vmhost/loader/StandIn.h"

int main(int argc, char** argv)
{
    const char* tool = "nacl_loader stand-in";
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto refuseList = [&] { LoaderStandIn::Refuse(tool, "unexpected argument list:" + LoaderStandIn::Join(arguments)); };

    size_t at = 0;
    bool qualification = true, debug = false;
    int verbosity = 0;
    if (at < arguments.size() && arguments[at] == "-Q") {
        qualification = false;
        ++at;
    }
    if (at < arguments.size() && arguments[at] == "-g") {
        debug = true;
        ++at;
    }
    if (at < arguments.size() && arguments[at].size() >= 2 && arguments[at].find_first_not_of('v', 1) == std::string::npos
        && arguments[at][0] == '-') {
        verbosity = static_cast<int>(arguments[at].size()) - 1;
        ++at;
    }
    if (arguments.size() != at + 8 || arguments[at] != "-B" || arguments[at + 2] != "-e" || arguments[at + 3] != "-i"
        || arguments[at + 5] != "--" || arguments[at + 7] != "100")
        refuseList();
    const std::string& runtime = arguments[at + 1];
    const std::string& mapping = arguments[at + 4];
    const std::string& module = arguments[at + 6];
    int fd = -1;
    char rest = 0;
    if (std::sscanf(mapping.c_str(), "100:%d%c", &fd, &rest) != 1 || fd < 0)
        refuseList();

    std::string runtimeBytes, moduleBytes;
    if (!LoaderStandIn::ReadWholeFile(runtime, runtimeBytes) || !LoaderStandIn::IsBuildProduct(runtimeBytes))
        LoaderStandIn::Refuse(tool, "refusing " + runtime + ": not the integrated runtime of this build");
    if (!LoaderStandIn::ReadWholeFile(module, moduleBytes) || !LoaderStandIn::IsBuildProduct(moduleBytes))
        LoaderStandIn::Refuse(tool, "refusing " + module + ": not a module of this build");

    if (verbosity > 0)
        std::fprintf(stderr, "%s: args%s\n%s: qualification %s, debug %s, verbosity %d\n", tool,
            LoaderStandIn::Join(arguments).c_str(), tool, qualification ? "on" : "off", debug ? "on" : "off", verbosity);
    if (fd != 100) {
        if (dup2(fd, 100) == -1)
            LoaderStandIn::Refuse(tool, "descriptor " + std::to_string(fd) + " is not open");
        close(fd);
    }
    LoaderStandIn::RunModule(tool, module, moduleBytes, {module, "100"});
}
