/*
 * Checks the texts of both error categories and the two ways of reporting a failure. The reporting
 * tests pass either ThrowingError, and inspect the exception, or a local error_code, and inspect
 * what was stored. Several also confirm that ThrowingError still reads 0 afterwards, because
 * callers share that one object.
 */
#include "engine/filesystem/Errors.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// A code and the exact text its category must return for it.
struct MessageCase {
    int code;
    std::string_view message;
};

// The last three rows lie outside the enumerators: just below, just above and negative.
constexpr MessageCase kFilesystemMessages[] = {
    {1, "Filename contains invalid characters"},
    {2, "No such file"},
    {3, "No such directory"},
    {4, "Pak checksum incorrect"},
    {5, "Missing dependency"},
    {6, "I/O error"},
    {0, "Unknown error"},
    {7, "Unknown error"},
    {-1, "Unknown error"},
};

// -101 falls in the gap between two known codes, and 1 has the wrong sign; both must get the
// fallback text.
constexpr MessageCase kUnzipMessages[] = {
    {0, "Success"},
    {-1, "I/O error"},
    {-100, "End of list of file"},
    {-102, "Invalid parameter"},
    {-103, "Bad zip file"},
    {-104, "Internal error"},
    {-105, "CRC error"},
    {-101, "Unknown error"},
    {1, "Unknown error"},
};

TEST(ErrorCategories, NamesAndMessages)
{
    EXPECT_STREQ(FS::filesystem_category().name(), "filesystem");
    EXPECT_STREQ(FS::minizip_category().name(), "unzip");
    // Error codes compare their categories by address, so repeated calls must return the same
    // object.
    EXPECT_EQ(&FS::filesystem_category(), &FS::filesystem_category());
    for (const auto& c : kFilesystemMessages) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FS::filesystem_category().message(c.code), c.message);
    }
    for (const auto& c : kUnzipMessages) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FS::minizip_category().message(c.code), c.message);
    }
}

TEST(ErrorReporting, FilesystemErrorThrowsWithPathInText)
{
    try {
        FS::SetFilesystemError(FS::ThrowingError, FS::filesystem_error::invalid_filename, "a b");
        // Reached only if the call above returned instead of throwing.
        FAIL() << "no exception";
    } catch (const FS::filesystem_exception& e) {
        EXPECT_STREQ(e.what(), "Filename contains invalid characters [a b]");
        EXPECT_EQ(e.code(), FS::filesystem_error::invalid_filename);
    }
    // Throwing must leave the shared object unset, or later callers that test it would see a
    // failure.
    EXPECT_FALSE(FS::ThrowingError);
}

TEST(ErrorReporting, FilesystemErrorStoredWithoutThrowing)
{
    std::error_code err;
    FS::SetFilesystemError(err, FS::filesystem_error::no_such_file, "scripts/x.shader");
    EXPECT_EQ(err, FS::filesystem_error::no_such_file);
    EXPECT_EQ(&err.category(), &FS::filesystem_category());
    EXPECT_EQ(err.message(), "No such file");
    FS::ClearError(err);
    EXPECT_FALSE(err);
    // error_code::clear resets the category as well as the value, so the filesystem category is
    // gone.
    EXPECT_EQ(&err.category(), &std::system_category());
}

TEST(ErrorReporting, ErrnoAndUnzipThrowPlainSystemError)
{
    try {
        FS::SetErrnoError(FS::ThrowingError, ENOENT);
        FAIL() << "no exception";
    } catch (const FS::filesystem_exception&) {
        FAIL() << "errno failures are not filesystem exceptions";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(e.what()), std::generic_category().message(ENOENT));
    }
    try {
        FS::SetUnzipError(FS::ThrowingError, -103);
        FAIL() << "no exception";
    } catch (const FS::filesystem_exception&) {
        FAIL() << "unzip failures are not filesystem exceptions";
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.what(), "Bad zip file");
        EXPECT_EQ(&e.code().category(), &FS::minizip_category());
    }
    EXPECT_FALSE(FS::ThrowingError);

    std::error_code err;
    // With an ordinary error_code the same setter stores the negative unzip value unchanged.
    FS::SetUnzipError(err, -105);
    EXPECT_EQ(err.value(), -105);
    EXPECT_EQ(err.message(), "CRC error");
}

TEST(ErrorReporting, ClearLeavesThrowingErrorAlone)
{
    FS::ClearError(FS::ThrowingError);
    EXPECT_FALSE(FS::ThrowingError);
    // Value 0 with the system category is the default-constructed state.
    EXPECT_EQ(&FS::ThrowingError.category(), &std::system_category());
}

} // namespace
