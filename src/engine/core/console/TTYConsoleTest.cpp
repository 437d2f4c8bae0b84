#include "engine/core/console/TTYConsole.h"

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Standard output is a pipe that is full, and not blocking: the write must wait for the
// reader and then go on until everything is out, in order.
TEST(TTYConsoleWrite, WaitsForABlockedTerminalAndWritesEverything)
{
    EXPECT_EXIT(
        {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                std::_Exit(2);
            fcntl(fds[1], F_SETFL, O_NONBLOCK);
            fcntl(fds[1], F_SETPIPE_SZ, 4096);
            std::string prefill;
            while (write(fds[1], "p", 1) == 1)
                prefill += 'p';
            dup2(fds[1], STDOUT_FILENO);
            close(fds[1]);
            std::string text;
            for (int i = 0; text.size() < 300000; ++i)
                text += std::to_string(i) + ",";
            std::string received;
            std::thread reader([&] {
                char buffer[1000];
                ssize_t got;
                while ((got = read(fds[0], buffer, sizeof(buffer))) > 0)
                    received.append(buffer, static_cast<size_t>(got));
            });
            TTYConsole_Write(text);
            close(STDOUT_FILENO);
            reader.join();
            std::_Exit(received == prefill + text ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
