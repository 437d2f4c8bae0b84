/*
 * Checks the package order and the lookups on lists built by hand. Use replaces the global list
 * and sorts it, as the lookups need, and the path of a package serves as a label that tells which
 * entry was found. The list and the prefix cvar are global, so TearDown empties both to keep one
 * test from affecting the next.
 */
#include "engine/filesystem/AvailablePaks.h"

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"

namespace {

FS::PakInfo Pak(std::string name, std::string version, std::optional<uint32_t> checksum = std::nullopt,
    FS::PakType type = FS::PAK_ZIP, std::string path = "")
{
    return {std::move(name), std::move(version), checksum, type, std::move(path)};
}

class PakListTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FS::availablePaks.clear();
        Cvar::SetValue("fs_pakprefixes", "");
    }
    static void Use(std::vector<FS::PakInfo> paks)
    {
        FS::availablePaks = std::move(paks);
        FS::SortAvailablePaks();
    }
};

TEST_F(PakListTest, SortOrder)
{
    Use({
        Pak("foo", "1", std::nullopt, FS::PAK_ZIP, "zip-plain"),
        Pak("foo", "1", 0x10, FS::PAK_ZIP, "zip-low"),
        Pak("foo", "1", std::nullopt, FS::PAK_DIR, "dir"),
        Pak("foo", "1", 0x20, FS::PAK_ZIP, "zip-high"),
        Pak("foo", "1.10", std::nullopt, FS::PAK_ZIP, "newer"),
        Pak("foo", "1.9", std::nullopt, FS::PAK_ZIP, "older"),
        Pak("fo", "9", std::nullopt, FS::PAK_ZIP, "short-name"),
        Pak("foo", "1.0~rc1", std::nullopt, FS::PAK_ZIP, "rc"),
        Pak("Foo", "1", std::nullopt, FS::PAK_ZIP, "upper"),
        Pak("foo", "1", std::nullopt, FS::PAK_ZIP, "zip-plain-later"),
    });
    std::vector<std::string> order;
    for (const auto& pak : FS::availablePaks)
        order.push_back(pak.path);
    // Upper case sorts first by byte value, and "fo" comes before "foo" whatever its version.
    // Within foo 1, checksum 0x20 leads 0x10, then come the directory and the two plain zips in
    // the order they were listed. Versions 1.0~rc1, 1.9 and 1.10 follow, with 10 above 9 as a
    // number.
    EXPECT_EQ(order,
        (std::vector<std::string>{"upper", "short-name", "zip-high", "zip-low", "dir", "zip-plain", "zip-plain-later",
            "rc", "older", "newer"}));
}

TEST_F(PakListTest, FindPakTakesNewestVersion)
{
    Use({Pak("foo", "1.9", {}, FS::PAK_ZIP, "a"), Pak("foo", "1.10", {}, FS::PAK_ZIP, "b"), Pak("foobar", "9", {}, FS::PAK_ZIP, "c")});
    ASSERT_NE(FS::FindPakNoPrefix("foo"), nullptr);
    EXPECT_EQ(FS::FindPakNoPrefix("foo")->path, "b");
    // "fo" and "FOO" sort before every entry, so there is nothing to step back to. "zzz" steps
    // back to foobar and fails the name check.
    EXPECT_EQ(FS::FindPakNoPrefix("fo"), nullptr);
    EXPECT_EQ(FS::FindPakNoPrefix("FOO"), nullptr);
    EXPECT_EQ(FS::FindPakNoPrefix("zzz"), nullptr);
    EXPECT_EQ(FS::FindPak("foobar")->path, "c");
}

TEST_F(PakListTest, FindPakVersionNeedsExactText)
{
    // The two versions compare equal, so the stable sort keeps them as listed and the lookup sees
    // only the second.
    Use({Pak("foo", "1.00", {}, FS::PAK_ZIP, "first"), Pak("foo", "1.0", {}, FS::PAK_ZIP, "second")});
    ASSERT_NE(FS::FindPakVersion("foo", "1.0"), nullptr);
    EXPECT_EQ(FS::FindPakVersion("foo", "1.0")->path, "second");
    EXPECT_EQ(FS::FindPakVersion("foo", "1.00"), nullptr) << "the later-found 1.0 hides 1.00";

    Use({Pak("foo", "1.0", {}, FS::PAK_ZIP, "first"), Pak("foo", "1.00", {}, FS::PAK_ZIP, "second")});
    EXPECT_EQ(FS::FindPakVersion("foo", "1.0"), nullptr);
    // Version 2 lands on the 1.00 entry and fails the text check, while "bar" sorts before the
    // whole list.
    EXPECT_EQ(FS::FindPakVersion("foo", "2"), nullptr);
    EXPECT_EQ(FS::FindPakVersion("bar", "1.0"), nullptr);
}

TEST_F(PakListTest, PrefixesShadowBareNames)
{
    Use({Pak("testing/foo", "2", {}, FS::PAK_ZIP, "prefixed"), Pak("foo", "3", {}, FS::PAK_ZIP, "bare"),
        Pak("maps/foo", "1", {}, FS::PAK_ZIP, "maps")});
    EXPECT_EQ(FS::FindPak("foo")->path, "bare");
    Cvar::SetValue("fs_pakprefixes", "testing");
    EXPECT_EQ(FS::FindPak("foo")->path, "prefixed");
    EXPECT_EQ(FS::FindPakVersion("foo", "2")->path, "prefixed");
    // testing/foo has no version 3, so the lookup falls through to the bare name.
    EXPECT_EQ(FS::FindPakVersion("foo", "3")->path, "bare");
    // The slash at the end and the doubled blank make no difference. maps is tried first, so its
    // version 1 wins over the higher ones.
    Cvar::SetValue("fs_pakprefixes", "maps/  testing");
    EXPECT_EQ(FS::FindPak("foo")->path, "maps");
    EXPECT_EQ(FS::FindPakNoPrefix("foo")->path, "bare");
}

// The prefixes are the words of a command line: quotes group, a comment ends the list.
TEST_F(PakListTest, PrefixesAreTheWordsOfACommandLine)
{
    Use({Pak("testing/foo", "2", {}, FS::PAK_ZIP, "prefixed"), Pak("foo", "3", {}, FS::PAK_ZIP, "bare"),
        Pak("maps/foo", "1", {}, FS::PAK_ZIP, "maps")});
    struct Row {
        const char* prefixes;
        const char* found;
    };
    for (const Row& row : {
             // A leading comment leaves no prefix, so the bare name is found. The quoted "maps "
             // keeps its blank and matches no package, so testing is tried next.
             Row {"\"testing\"", "prefixed"},
             Row {"\"maps/\" testing", "maps"},
             Row {"// maps", "bare"},
             Row {"testing // maps", "prefixed"},
             Row {"\"maps \" testing", "prefixed"},
         }) {
        SCOPED_TRACE(row.prefixes);
        Cvar::SetValue("fs_pakprefixes", row.prefixes);
        // Stops the test before the next line would dereference null.
        ASSERT_NE(FS::FindPak("foo"), nullptr);
        EXPECT_EQ(FS::FindPak("foo")->path, row.found);
    }
}

TEST_F(PakListTest, FindPakChecksum)
{
    Use({Pak("foo", "1", {}, FS::PAK_ZIP, "plain")});
    // A zip without a checksum in its name is accepted for whatever checksum is asked.
    ASSERT_NE(FS::FindPakChecksum("foo", "1", 0xdeadbeef), nullptr);
    EXPECT_EQ(FS::FindPakChecksum("foo", "1", 0xdeadbeef)->path, "plain");

    Use({Pak("foo", "1", {}, FS::PAK_DIR, "dir")});
    EXPECT_EQ(FS::FindPakChecksum("foo", "1", 0xdeadbeef), nullptr);

    Use({Pak("foo", "1", 0x1234, FS::PAK_ZIP, "one"), Pak("foo", "1", 0x5678, FS::PAK_ZIP, "two"),
        Pak("foo", "1", {}, FS::PAK_ZIP, "plain")});
    // The sorted order is two, one, plain. 0x1234 stops just after "one"; 0x9999 would sort before
    // "two", so the search falls back to the plain zip.
    EXPECT_EQ(FS::FindPakChecksum("foo", "1", 0x1234)->path, "one");
    EXPECT_EQ(FS::FindPakChecksum("foo", "1", 0x5678)->path, "two");
    EXPECT_EQ(FS::FindPakChecksum("foo", "1", 0x9999)->path, "plain");
    EXPECT_EQ(FS::FindPakChecksum("foo", "1.0", 0x1234), nullptr) << "version text must match exactly";

    Use({Pak("foo", "1", 0x1234, FS::PAK_ZIP, "one")});
    // The only zip carries another checksum, and there is no plain one to fall back on.
    EXPECT_EQ(FS::FindPakChecksum("foo", "1", 0x9999), nullptr);
    EXPECT_EQ(FS::FindPakChecksum("foo", "2", 0x1234), nullptr);
}

TEST_F(PakListTest, EmptyListFindsNothing)
{
    // With no entries the upper bound is the start of the list, which each lookup must take as not
    // found.
    Use({});
    EXPECT_EQ(FS::FindPak("foo"), nullptr);
    EXPECT_EQ(FS::FindPakVersion("foo", "1"), nullptr);
    EXPECT_EQ(FS::FindPakChecksum("foo", "1", 1), nullptr);
}

} // namespace
