/*
 * Table-driven tests for the path functions, plus one test of RealPath against the real file
 * system. Each table row holds an input with its expected results, and a loop feeds the rows to
 * the functions under test. SCOPED_TRACE adds the row's input to a failure message, since the line
 * number alone would not tell the rows apart. A new case needs just a new row.
 */
#include "engine/filesystem/Path.h"

#include <gtest/gtest.h>

namespace {

// One input with the expected IsValid answer for each of the two Directories settings; the rows
// where they differ are the empty name and names with one trailing '/'.
struct ValidCase {
    std::string_view path;
    bool withoutDirectories;
    bool withDirectories;
};

constexpr ValidCase kValidCases[] = {
    {"", false, true},
    {"maps/arena.bsp", true, true},
    {"a~b+c-d_e.f", true, true},
    {"a.b.c", true, true},
    {"1.0~rc1", true, true},
    {"dir/", false, true},
    {"a/", false, true},
    {"dir//", false, false},
    {"a//b", false, false},
    {"/a", false, false},
    {"/", false, false},
    {".config", false, false},
    {".hidden", false, false},
    {"a/.hidden", false, false},
    {"a/..", false, false},
    {"a/../b", false, false},
    {"../x", false, false},
    {"a/./b", false, false},
    {"a.", false, false},
    {"a/b.", false, false},
    {"a b", false, false},
    {"a\\b", false, false},
    {"c:x", false, false},
    {"caf\xc3\xa9", false, false},
    {"a\x7f", false, false},
};

TEST(PathIsValid, Table)
{
    for (const auto& c : kValidCases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(FS::Path::IsValid(c.path, FS::Path::Directories::Refused), c.withoutDirectories);
        EXPECT_EQ(FS::Path::IsValid(c.path, FS::Path::Directories::Allowed), c.withDirectories);
    }
}

TEST(PathIsValid, NulByteIsInvalid)
{
    // The length is given explicitly because a view built from the bare literal would stop at the
    // NUL and test the valid name "a".
    EXPECT_FALSE(FS::Path::IsValid(std::string_view("a\0b", 3), FS::Path::Directories::Allowed));
}

struct BuildCase {
    std::string_view base, path, expected;
};

// Build looks at just the last character of base, so "a//" keeps both slashes and gives "a//b".
constexpr BuildCase kBuildCases[] = {
    {"", "x", "x"},
    {"a", "", "a"},
    {"a/", "b", "a/b"},
    {"a", "b", "a/b"},
    {"", "", ""},
    {"/home/u", "pkg/", "/home/u/pkg/"},
    {"a//", "b", "a//b"},
};

TEST(PathBuild, Table)
{
    for (const auto& c : kBuildCases) {
        SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.path));
        EXPECT_EQ(FS::Path::Build(c.base, c.path), c.expected);
    }
}

struct ExtensionCase {
    std::string_view path, extension, stripped;
};

// In "a.b/c" the backward search meets the '/' before the dot, so there is no extension. In ".cfg"
// the dot at index 0 counts, which leaves an empty stripped name.
constexpr ExtensionCase kExtensionCases[] = {
    {"", "", ""},
    {"a/b.tar.gz", ".gz", "a/b.tar"},
    {"a/b.cfg", ".cfg", "a/b"},
    {"a.b/c", "", "a.b/c"},
    {"abc", "", "abc"},
    {"x.", ".", "x"},
    {".cfg", ".cfg", ""},
    {"dir/", "/", "dir/"},
    {"a", "", "a"},
    {"a.b", ".b", "a"},
    {"pkg/foo_1.0.kzp", ".kzp", "pkg/foo_1.0"},
};

TEST(PathExtension, Table)
{
    for (const auto& c : kExtensionCases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(FS::Path::Extension(c.path), c.extension);
        EXPECT_EQ(FS::Path::StripExtension(c.path), c.stripped);
    }
}

struct NameCase {
    std::string_view path, dirName, baseName;
};

constexpr NameCase kNameCases[] = {
    {"", "", ""},
    {"/", "", ""},
    {"a", "", "a"},
    {"a/b/c", "a/b", "c"},
    {"a/b", "a", "b"},
    {"a/b/", "a", "b/"},
    {"abc", "", "abc"},
    {"/ab", "", "ab"},
    {"ab/", "", "ab/"},
};

TEST(PathDirAndBaseName, Table)
{
    for (const auto& c : kNameCases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(FS::Path::DirName(c.path), c.dirName);
        EXPECT_EQ(FS::Path::BaseName(c.path), c.baseName);
    }
}

TEST(RawPathRealPath, ResolvesAndReportsMissing)
{
    std::string error;
    // Expects /tmp to be a real directory; if it were a symbolic link, the canonical form would be
    // the link's target.
    auto root = FS::RawPath::RealPath("/tmp/../tmp/.", error);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, "/tmp");

    auto missing = FS::RawPath::RealPath("/nonexistent-vexmor-path/x", error);
    EXPECT_FALSE(missing.has_value());
    EXPECT_EQ(error, "No such file or directory");

    auto empty = FS::RawPath::RealPath("", error);
    EXPECT_FALSE(empty.has_value());
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
