#pragma once

// A Python test peer driven line by line: the test writes a command to its standard input
// and reads its one-line answer from its standard output.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace NetworkTest {

class PythonPeer {
public:
    // interpreter: a path, or a name looked up on PATH.
    PythonPeer(const std::string& interpreter, const std::vector<std::string>& arguments)
    {
        int toPeer[2];
        int fromPeer[2];
        EXPECT_EQ(pipe2(toPeer, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(fromPeer, O_CLOEXEC), 0);
        std::vector<std::string> words = {interpreter};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toPeer[0], STDIN_FILENO);
            dup2(fromPeer[1], STDOUT_FILENO);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        m_input = fdopen(toPeer[1], "w");
        m_output = fdopen(fromPeer[0], "r");
    }
    ~PythonPeer()
    {
        if (m_input)
            fclose(m_input); // end of input: the peer leaves its loop and exits
        if (m_output)
            fclose(m_output);
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // The next line the peer printed, without its line feed; empty when it ended.
    [[nodiscard]] std::string ReadLine()
    {
        std::string line;
        for (int c = std::fgetc(m_output); c != EOF && c != '\n'; c = std::fgetc(m_output))
            line += static_cast<char>(c);
        return line;
    }

    // Sends one command and returns the peer's answer.
    [[nodiscard]] std::string Command(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), m_input);
        std::fflush(m_input);
        return ReadLine();
    }

    // Closes the peer's standard input, which ends it; its remaining output can still be read.
    void CloseInput()
    {
        if (m_input)
            fclose(m_input);
        m_input = nullptr;
    }

private:
    pid_t m_pid = -1;
    FILE* m_input = nullptr;
    FILE* m_output = nullptr;
};

} // namespace NetworkTest
