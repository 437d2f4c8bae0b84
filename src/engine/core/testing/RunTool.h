#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/testing/ScratchDir.h"

// The standard output of the Python script run with the arguments and input; fails the test when
// the tool does not succeed. No shell comes between: the arguments reach the tool as they are.
// The interpreter is found on the path unless named by its path (the system one has numpy).
inline std::string RunPythonTool(const std::string& script, const std::vector<std::string>& arguments,
    const std::string& input = "", const char* interpreter = "python3")
{
    ScratchDir scratch;
    std::string inputPath = scratch.Path() + "/input";
    std::ofstream(inputPath) << input;
    std::vector<std::string> words = {interpreter, script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::string output;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return output;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    int spawned = ::posix_spawnp(&pid, interpreter, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[65536];
    for (ssize_t got; spawned == 0 && (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = -1;
    if (spawned == 0)
        ::waitpid(pid, &status, 0);
    EXPECT_TRUE(spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << script << " " << (arguments.empty() ? "" : arguments[0]);
    return output;
}

