/*
 * Checks what a system call result carries in both outcomes: the call's name and errno after a
 * failure, the value and an empty name after a success. The failures come mostly from real calls
 * given bad arguments, while the middle test builds its results by hand.
 */
#include "engine/core/os/SysResult.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "engine/core/os/Syscalls.h"

namespace {

// The parent directory is missing too, so even creating a directory here fails.
const std::string kMissing = "/nonexistent-vexmor-directory/file";

} // namespace

TEST(SysResult, FailureCarriesTheCallAndItsErrno)
{
    struct Case {
        const char* call;
        std::error_code error;
        std::errc expected;
    };
    // The calls run while this array is built, and each row keeps just a copy of the error code.
    const Case kCases[] = {
        {"open", Sys::Open(kMissing, O_RDONLY, 0).Error(), std::errc::no_such_file_or_directory},
        {"unlink", Sys::Unlink(kMissing).Error(), std::errc::no_such_file_or_directory},
        {"fstat", Sys::FStat(-1).Error(), std::errc::bad_file_descriptor},
        {"socket", Sys::Socket(-1, 0, 0).Error(), std::errc::address_family_not_supported},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.error, row.expected);
        EXPECT_EQ(row.error.category(), std::system_category());
        EXPECT_EQ(row.error.message(), std::strerror(static_cast<int>(row.expected)));
    }
    EXPECT_STREQ(Sys::Open(kMissing, O_RDONLY, 0).Call(), "open");
    EXPECT_STREQ(Sys::RmDir(kMissing).Call(), "rmdir");
    EXPECT_STREQ(Sys::MkDir(kMissing, 0700).Call(), "mkdir");
    EXPECT_STREQ(Sys::FChmod(-1, 0600).Call(), "fchmod");
}

TEST(SysResult, SuccessHasAValueAndNoError)
{
    Sys::Result<int> value(42);
    ASSERT_TRUE(value);
    EXPECT_FALSE(value.Failed());
    EXPECT_EQ(value.Value(), 42);
    EXPECT_FALSE(value.Error());
    EXPECT_STREQ(value.Call(), "");

    Sys::Result<void> done;
    EXPECT_TRUE(done);
    EXPECT_FALSE(done.Error());

    auto failed = Sys::Result<int>::Failure("read", EIO);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(failed.Failed());
    EXPECT_EQ(failed.Error(), std::errc::io_error);
    EXPECT_STREQ(failed.Call(), "read");
}

TEST(SysResult, CarriesAMoveOnlyOwner)
{
    auto opened = Sys::Open("/dev/null", O_RDONLY, 0);
    ASSERT_TRUE(opened);
    // The move selects the rvalue overload of Value(), which a move-only type needs to leave the
    // result.
    Sys::OwnedFd owner = std::move(opened).Value();
    EXPECT_TRUE(owner.IsOpen());
    // Moving the value out does not empty the optional inside the result, so Value() still passes
    // its assertion and gives the moved-from owner.
    EXPECT_FALSE(opened.Value().IsOpen());
}
