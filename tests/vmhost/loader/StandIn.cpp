#include "tests/vmhost/loader/StandIn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/core/math/MD5.h"

namespace LoaderStandIn {

namespace {

// The argument texts as execve takes them, null-terminated.
std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments)
{
    // The pointers lead into the caller's strings, which must stay alive and unchanged until the
    // exec call.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

std::string OwnFolder()
{
    char buffer[4096];
    // readlink writes no terminating null, so the path is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        Refuse("stand-in", "cannot read /proc/self/exe");
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    // Closed before returning: a stream's descriptor is not close-on-exec.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    // Opening at the end makes tellg the file size. An empty file succeeds with no bytes.
    bytes.resize(static_cast<size_t>(file.tellg()));
    file.seekg(0);
    return static_cast<bool>(file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

bool IsBuildProduct(const std::string& bytes)
{
    char digest[33] = {}; // the digest is appended to what the buffer holds
    Com_MD5HexDigest(bytes.data(), static_cast<int>(bytes.size()), digest, sizeof(digest));

    std::ifstream list(OwnFolder() + "/module-digests");
    std::string line;
    while (std::getline(list, line)) {
        // Only the first 32 characters count, in either letter case, so more text may follow the
        // digest. A list that cannot be opened yields no lines and matches nothing.
        if (line.size() >= 32 && strncasecmp(line.c_str(), digest, 32) == 0)
            return true;
    }
    return false;
}

void Refuse(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    std::exit(2);
}

std::string Join(const std::vector<std::string>& arguments)
{
    std::string joined;
    for (const std::string& argument : arguments)
        joined += " " + argument;
    return joined;
}

void Exec(const char* tool, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv = ArgumentVector(arguments);
    char* environment[] = {nullptr};
    // A successful exec discards whatever stdio still buffers.
    std::fflush(stderr);
    // Returns only on failure, so the line after it needs no test.
    execve(argv[0], argv.data(), environment);
    Refuse(tool, "cannot run " + arguments[0] + ": " + std::strerror(errno));
}

void RunModule(const char* tool, const std::string& path, const std::string& bytes,
    const std::vector<std::string>& arguments)
{
    // Close-on-exec keeps the image's descriptor from reaching the module.
    int image = memfd_create("test-module", MFD_CLOEXEC);
    // A short write counts as a failure too, so a truncated image is not run.
    if (image == -1 || write(image, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        Refuse(tool, "cannot load " + path + ": " + std::strerror(errno));
    std::vector<char*> argv = ArgumentVector(arguments);
    char* environment[] = {nullptr};
    std::fflush(stderr);
    fexecve(image, argv.data(), environment);
    Refuse(tool, "cannot run " + path + ": " + std::strerror(errno));
}

} // namespace LoaderStandIn
