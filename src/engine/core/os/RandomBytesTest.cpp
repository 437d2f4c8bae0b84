/*
 * Checks how the random byte loop reacts to short counts, interruptions, an unready pool and real
 * failures. The fixture swaps the kernel call for a scripted one, which takes its answers from a
 * global script, records each request and writes consecutive byte values, so a test can compare
 * both the requests and the buffer. The last test runs without the fixture and reaches the real
 * kernel call, which relies on TearDown having put it back.
 */
#include "engine/core/os/RandomBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/random.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/detail/RandomBytesTesting.h"

namespace {

using testing::ExitedWithCode;
using testing::HasSubstr;

// One scripted answer of the stand-in getrandom: a byte count (at most what was asked for),
// or -1 with an errno value.
struct Answer {
    ssize_t result;
    int error;
};

struct Call {
    size_t size;
    unsigned flags;
};

std::vector<Answer> script;
std::vector<Call> calls;
uint8_t nextByte = 1;

ssize_t ScriptedGetrandom(void* buffer, size_t size, unsigned flags)
{
    calls.push_back({size, flags});
    // An empty script answers in full, so a case lists just the unusual answers; the call that
    // completes the buffer needs no entry.
    Answer answer = script.empty() ? Answer{static_cast<ssize_t>(size), 0} : script.front();
    if (!script.empty())
        script.erase(script.begin());
    if (answer.result < 0) {
        errno = answer.error;
        return -1;
    }
    // Clamped like the real call, so a scripted count larger than the request cannot write past
    // the buffer.
    auto count = std::min(static_cast<size_t>(answer.result), size);
    for (size_t i = 0; i < count; ++i)
        static_cast<uint8_t*>(buffer)[i] = nextByte++;
    return static_cast<ssize_t>(count);
}

class RandomBytes : public testing::Test {
protected:
    void SetUp() override
    {
        script.clear();
        calls.clear();
        nextByte = 1;
        Sys::detail::SetGetrandomFunction(&ScriptedGetrandom);
    }
    void TearDown() override { Sys::detail::SetGetrandomFunction(nullptr); }
};

TEST_F(RandomBytes, FillsTheWholeBufferThroughShortCountsAndInterruptions)
{
    struct Case {
        const char* name;
        std::vector<Answer> script;
        std::vector<Call> calls;
    };
    // The expected sizes are the bytes still missing. With answers 3, 0 and 4 for 10 bytes, the
    // requests are 10, 7, 7 and 3: a zero count just repeats the request. After EAGAIN the same 8
    // bytes are asked for again with flags 0.
    const Case cases[] = {
        {"one call", {}, {{10, GRND_NONBLOCK}}},
        {"short counts", {{3, 0}, {0, 0}, {4, 0}}, {{10, GRND_NONBLOCK}, {7, GRND_NONBLOCK}, {7, GRND_NONBLOCK}, {3, GRND_NONBLOCK}}},
        {"interrupted", {{-1, EINTR}, {5, 0}, {-1, EINTR}}, {{10, GRND_NONBLOCK}, {10, GRND_NONBLOCK}, {5, GRND_NONBLOCK}, {5, GRND_NONBLOCK}}},
        {"pool not ready: waits for it", {{2, 0}, {-1, EAGAIN}}, {{10, GRND_NONBLOCK}, {8, GRND_NONBLOCK}, {8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per row, so the shared state is set afresh here.
        script = c.script;
        calls.clear();
        nextByte = 1;
        // Two bytes longer than the request and zeroed, so that a write past the tenth byte shows.
        uint8_t buffer[12];
        std::memset(buffer, 0, sizeof(buffer));
        Sys::GenRandomBytes(buffer, 10);
        // Must stop the test on a mismatch, as the loop below indexes both vectors by the same
        // count.
        ASSERT_EQ(calls.size(), c.calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].size, c.calls[i].size) << "call " << i;
            EXPECT_EQ(calls[i].flags, c.calls[i].flags) << "call " << i;
        }
        // Every byte written once, in order, and nothing past the end.
        for (uint8_t i = 0; i < 10; ++i)
            EXPECT_EQ(buffer[i], i + 1);
        EXPECT_EQ(buffer[10], 0);
    }
}

TEST_F(RandomBytes, CallbackFillsTheDestination)
{
    uint8_t buffer[4] = {};
    int context = 0;
    Sys::RandomBytesCallback(&context, sizeof(buffer), buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(RandomBytes, RealFailuresAreFatal)
{
    struct Case {
        std::vector<Answer> script;
        const char* text;
    };
    const Case cases[] = {
        {{{-1, EFAULT}}, "Failed getrandom syscall: Bad address"},
        {{{-1, ENOSYS}}, "Failed getrandom syscall: Function not implemented"},
        // Still waiting for the pool after the blocking call is not a state to loop in.
        {{{-1, EAGAIN}, {-1, EAGAIN}}, "Failed getrandom syscall: Resource temporarily unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        script = c.script;
        uint8_t buffer[8];
        // The call runs in a child process, so the script is consumed there and the parent's copy
        // stays as it was. In the EAGAIN row the first answer clears the flags and the second, now
        // with flags 0, reaches the fatal error.
        EXPECT_EXIT(Sys::GenRandomBytes(buffer, sizeof(buffer)), ExitedWithCode(1), HasSubstr(std::string("Warn: ") + c.text + "\n"));
    }
}

TEST(RandomBytesSystem, FillsALargeBufferFromTheKernel)
{
    // Larger than one getrandom call returns (32 MiB - 1), so the loop is needed here.
    std::vector<uint8_t> buffer((size_t(1) << 25) + 4096, 0);
    Sys::GenRandomBytes(buffer.data(), buffer.size());
    // Each 4 KiB block all zero by chance has probability 2^-32768.
    for (size_t block = 0; block < buffer.size(); block += 4096) {
        // The buffer size is a multiple of 4096, giving 8193 whole blocks, so the last block's end
        // is exactly the buffer's end.
        bool allZero = std::all_of(buffer.begin() + block, buffer.begin() + block + 4096, [](uint8_t b) { return b == 0; });
        ASSERT_FALSE(allZero) << "block at " << block;
    }
}

} // namespace
