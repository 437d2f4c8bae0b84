/*
 * Four threads append numbered commands to the command buffer while the main thread keeps draining
 * it, and a recording command collects what ran. Each command carries its producer's number and a
 * running index, so the record alone reveals a lost, repeated or reordered command.
 */
#include "engine/core/cmd/CmdBuffer.h"

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/CmdTestSupport.h"

namespace {

// Producers append while the main thread drains: every command runs exactly once, and each
// producer's commands run in the order it buffered them.
TEST(CmdBufferThreads, ProducersWhileDraining)
{
    constexpr int kThreads = 4;
    constexpr int kCommandsPerThread = 10000;
    Cmd::test::RecordingCmd rec("testThreads");

    // One place more than there are producers, because the main thread waits here too.
    std::latch start(kThreads + 1);
    std::atomic<int> finished = 0;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kCommandsPerThread; ++i)
                Cmd::BufferCommandText("testThreads " + std::to_string(t) + " " + std::to_string(i));
            finished.fetch_add(1);
        });
    }
    start.arrive_and_wait();
    while (finished.load() < kThreads)
        Cmd::ExecuteCommandBuffer();
    for (auto& producer : producers)
        producer.join();
    // A producer can append after the last drain and still raise the count before the loop tests
    // it, so this call picks up what is left.
    Cmd::ExecuteCommandBuffer();

    ASSERT_EQ(rec.runs.size(), static_cast<size_t>(kThreads * kCommandsPerThread));
    // The index expected next from each producer.
    std::vector<int> next(kThreads, 0);
    for (const auto& run : rec.runs) {
        ASSERT_EQ(run.size(), 3u);
        int t = std::stoi(run[1]);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(std::stoi(run[2]), next[t]) << "thread " << t << " out of order";
        ++next[t];
    }
}

} // namespace
