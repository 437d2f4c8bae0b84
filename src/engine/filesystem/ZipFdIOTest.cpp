/*
 * Tests the ZipFdIO callbacks on a real 5000-byte file, looking at both the bytes returned and the
 * fields of State. The fixture writes the file, opens it and fills in the state; ReadAt then does
 * a seek and a read as one step. The tests depend on a window of 1024 bytes that a small read
 * fills and later reads may be served from.
 */
#include "engine/filesystem/detail/ZipFdIO.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/filesystem/testing/TestTree.h"

namespace {

class ZipFdIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tree.Root().empty());
        // The pattern repeats every 251 bytes, which does not divide 1024, so data taken from one
        // window too early or too late would not match.
        for (int i = 0; i < 5000; i++)
            bytes += static_cast<char>(i % 251);
        tree.Write("data", bytes);
        fd = ::open(tree.Path("data").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        state = new FS::ZipFdIO::State;
        state->fd = fd;
        state->fileSize = static_cast<int64_t>(bytes.size());
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, hence the checks on state and fd.
        if (state)
            FS::ZipFdIO::Close(nullptr, state);
        if (fd >= 0)
            ::close(fd);
    }

    // Reads size bytes at position through the callbacks.
    std::string ReadAt(int64_t position, size_t size)
    {
        EXPECT_EQ(FS::ZipFdIO::Seek(nullptr, state, static_cast<ZPOS64_T>(position), ZLIB_FILEFUNC_SEEK_SET), 0);
        std::string out(size, '\0');
        // Cutting the string to the count returned makes a short read visible; a failed one gives
        // "".
        out.resize(FS::ZipFdIO::Read(nullptr, state, out.data(), size));
        return out;
    }

    FS::Test::TestTree tree;
    std::string bytes;
    int fd = -1;
    FS::ZipFdIO::State* state = nullptr;
};

TEST_F(ZipFdIOTest, LargeReadsBypassTheWindowAndSmallOnesFillIt)
{
    // One byte more than the window holds, so the window stays empty while the position still
    // moves on.
    EXPECT_EQ(ReadAt(0, 1025), bytes.substr(0, 1025));
    EXPECT_EQ(state->windowLength, 0);
    EXPECT_EQ(state->position, 1025);

    EXPECT_EQ(ReadAt(2000, 1024), bytes.substr(2000, 1024));
    EXPECT_EQ(state->windowStart, 2000);
    EXPECT_EQ(state->windowLength, 1024);
    EXPECT_EQ(FS::ZipFdIO::Tell(nullptr, state), 3024u);
}

TEST_F(ZipFdIOTest, ReadsInsideTheWindowMakeNoSystemCall)
{
    EXPECT_EQ(ReadAt(100, 10), bytes.substr(100, 10));
    ASSERT_EQ(state->windowStart, 100);
    // With the descriptor gone, only reads that the window serves can succeed.
    ::close(std::exchange(fd, -1));
    // The window covers offsets 100 to 1123. The read at 1114 ends exactly on its last byte, the
    // one at 1115 needs one byte more, and 50 lies before its start.
    EXPECT_EQ(ReadAt(500, 10), bytes.substr(500, 10));
    EXPECT_EQ(ReadAt(1114, 10), bytes.substr(1114, 10));
    EXPECT_EQ(ReadAt(1115, 10), "");
    EXPECT_EQ(ReadAt(50, 10), "");
}

TEST_F(ZipFdIOTest, EndOfFileAndSeekOrigins)
{
    EXPECT_EQ(ReadAt(4995, 10), bytes.substr(4995));
    EXPECT_EQ(FS::ZipFdIO::Error(nullptr, state), 1);
    // A read that gets all its bytes resets the error that the short read left.
    EXPECT_EQ(ReadAt(4000, 1), bytes.substr(4000, 1));
    EXPECT_EQ(FS::ZipFdIO::Error(nullptr, state), 0);

    // The offset type is unsigned, so -10 wraps around, and the seek must still arrive at 5000 -
    // 10 = 4990.
    EXPECT_EQ(FS::ZipFdIO::Seek(nullptr, state, static_cast<ZPOS64_T>(-10), ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(state->position, 4990);
    EXPECT_EQ(FS::ZipFdIO::Seek(nullptr, state, 5, ZLIB_FILEFUNC_SEEK_CUR), 0);
    EXPECT_EQ(state->position, 4995);
    errno = 0;
    EXPECT_EQ(FS::ZipFdIO::Seek(nullptr, state, 0, 7), -1);
    EXPECT_EQ(errno, EINVAL);

    // Past the end every read is empty and the error callback says so.
    EXPECT_EQ(FS::ZipFdIO::Seek(nullptr, state, 100, ZLIB_FILEFUNC_SEEK_END), 0);
    char byte;
    EXPECT_EQ(FS::ZipFdIO::Read(nullptr, state, &byte, 1), 0u);
    EXPECT_EQ(FS::ZipFdIO::Error(nullptr, state), 1);
}

} // namespace
