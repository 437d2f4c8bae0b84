// Stand-in for the NaCl bootstrap helper: checks its own part of the argument list and
// runs the loader beside it with the rest.

#include <string>
#include <vector>

#include "tests/vmhost/loader/StandIn.h"

int main(int argc, char** argv)
{
    const char* tool = "nacl_helper_bootstrap stand-in";
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() < 3 || arguments[1] != "--r_debug=0xXXXXXXXXXXXXXXXX"
        || arguments[2] != "--reserved_at_zero=0xXXXXXXXXXXXXXXXX")
        LoaderStandIn::Refuse(tool, "unexpected argument list:" + LoaderStandIn::Join(arguments));

    char resolved[4096];
    std::string expected = LoaderStandIn::OwnFolder() + "/nacl_loader";
    if (!realpath(arguments[0].c_str(), resolved) || expected != resolved)
        LoaderStandIn::Refuse(tool, "refusing to run " + arguments[0] + ": not the loader stand-in of this build");

    std::vector<std::string> loader = {arguments[0]};
    loader.insert(loader.end(), arguments.begin() + 3, arguments.end());
    LoaderStandIn::Exec(tool, loader);
}
