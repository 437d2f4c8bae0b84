#pragma once

// Helpers shared by the IPC tests of the engine and of the test module.

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/Errors.h"

namespace IPCTest {

// The number of open descriptors of this process.
inline int OpenFdCount()
{
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return -1;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(directory);
    return count - 1; // the directory's own descriptor
}

inline bool IsOpenFd(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Runs `body` and returns the message of the drop it raised ("" when none).
template <typename Body>
std::string DropMessage(Body&& body)
{
    try {
        body();
    } catch (const Sys::DropErr& drop) {
        return drop.what();
    }
    return "";
}

} // namespace IPCTest
