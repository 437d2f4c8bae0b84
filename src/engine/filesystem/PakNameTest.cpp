/*
 * Checks package name parsing, name building and version ordering against tables of known answers,
 * then the ordering against dpkg. Built names are parsed back, so the two directions must agree,
 * and table pairs of versions are compared both ways round. The dpkg test turns VersionCmp's
 * answers for table rows and random pairs into lines, lets shells put each line to dpkg and reads
 * back those it rejects. It is skipped where dpkg cannot run.
 */
#include "engine/filesystem/PakName.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/filesystem/testing/TestTree.h"

namespace {

struct ParseCase {
    std::string_view text;
    bool valid;
    std::string_view name;
    std::string_view version;
    std::optional<uint32_t> checksum;
};

// The near misses fix the limits: seven or nine hex digits are no checksum, a .kzpdir name needs
// its closing slash, and suffixes are case-sensitive. Underscores in folders stay in the name, so
// "a_b/c_2.kzp" gives "a_b/c" and "2".
const ParseCase kParseCases[] = {
    {"foo_1.0.kzp", true, "foo", "1.0", std::nullopt},
    {"foo_1.0_0a1b2C3d.kzp", true, "foo", "1.0", 0x0a1b2c3du},
    {"foo_1.0_FFFFFFFF.kzp", true, "foo", "1.0", 0xffffffffu},
    {"foo_1.0_00000000.kzp", true, "foo", "1.0", 0u},
    {"foo_1.0_0a1b2c3.kzp", false},
    {"foo_1.0_0a1b2c3d4.kzp", false},
    {"foo_1.0_0a1b2c3g.kzp", false},
    {"foo_1.0_.kzp", false},
    {"foo_1_2_3.kzp", false},
    {"foo.kzp", false},
    {"a_b/c_2.kzp", true, "a_b/c", "2", std::nullopt},
    {"x_y/z_w/pak_3.kzpdir/", true, "x_y/z_w/pak", "3", std::nullopt},
    {"maps/foo.pk3", true, "maps/foo", "", std::nullopt},
    {"foo_1.pk3", true, "foo_1", "", std::nullopt},
    {"foo_1.pk3dir/", true, "foo_1", "", std::nullopt},
    {"foo_.kzp", false},
    {"foo__0a1b2c3d.kzp", false},
    {"foo_.kzpdir/", false},
    {"foo.zip", false},
    {"foo_1.kzpdir", false},
    {"foo_1.KZP", false},
    {"foo_1.0.kzpdir/", true, "foo", "1.0", std::nullopt},
    {"foo_1.0_0a1b2c3d.kzpdir/", true, "foo", "1.0", 0x0a1b2c3du},
    {"sub/_x_1.kzp", true, "sub/_x", "1", std::nullopt},
    {"_1.kzp", false},
    {".kzp", false},
    {"sub_1/.kzp", false},
};

TEST(ParsePakName, Table)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(std::string(c.text));
        std::string text(c.text);
        std::string name, version;
        std::optional<uint32_t> checksum;
        bool valid = FS::ParsePakName(text.data(), text.data() + text.size(), name, version, checksum);
        ASSERT_EQ(valid, c.valid);
        if (!valid)
            continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(checksum, c.checksum);
    }
}

struct MakeCase {
    std::string_view name, version;
    std::optional<uint32_t> checksum;
    std::string_view expected;
};

// A checksum is padded to eight digits, so 1 becomes 00000001; with fewer the parser would refuse
// the name.
const MakeCase kMakeCases[] = {
    {"foo", "1.0", 0x0a1b2c3du, "foo_1.0_0a1b2c3d.kzp"},
    {"foo", "1.0", std::nullopt, "foo_1.0.kzp"},
    {"foo", "1.0", 0x1u, "foo_1.0_00000001.kzp"},
    {"foo", "", 0x12345678u, "foo.pk3"},
    {"foo", "", std::nullopt, "foo.pk3"},
    {"maps/bar", "2", std::nullopt, "maps/bar_2.kzp"},
};

TEST(MakePakName, TableAndRoundTrip)
{
    for (const auto& c : kMakeCases) {
        SCOPED_TRACE(std::string(c.expected));
        std::string made = FS::MakePakName(c.name, c.version, c.checksum);
        EXPECT_EQ(made, c.expected);
        std::string name, version;
        std::optional<uint32_t> checksum;
        ASSERT_TRUE(FS::ParsePakName(made.data(), made.data() + made.size(), name, version, checksum));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(version, c.version);
        // A .pk3 name carries no checksum, so the 0x12345678 of the fourth row cannot come back
        // from parsing "foo.pk3".
        if (!c.version.empty()) {
            EXPECT_EQ(checksum, c.checksum);
        }
    }
}

struct VersionCase {
    std::string_view a, b;
    int sign;
};

// "1.0" equals "1.00" because the last digit runs are both the number 0, and "1.10" is above "1.9"
// because 10 is above 9. "1a" is below "1+" since letters come before other characters.
constexpr VersionCase kVersionCases[] = {
    {"1.10", "1.9", 1},
    {"1.0~rc1", "1.0", -1},
    {"1.0", "1.0a", -1},
    {"1.0a", "1.0.", -1},
    {"1.0", "1.0.", -1},
    {"1.0", "1.00", 0},
    {"01", "1", 0},
    {"", "", 0},
    {"~", "", -1},
    {"~~", "~", -1},
    {"~~a", "~~", 1},
    {"1.0+b1", "1.0", 1},
    {"a", "B", 1},
    {"1a", "1+", -1},
    {"2", "10", -1},
    {"1.2.3", "1.2.3", 0},
    {"0.9", "0.10", -1},
    {"1.0~", "1.0", -1},
};

// Reduces a result to -1, 0 or 1, so that -7 and -1 compare equal: VersionCmp promises a sign, not
// a size.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(VersionCmp, Table)
{
    for (const auto& c : kVersionCases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        EXPECT_EQ(Sign(FS::VersionCmp(c.a, c.b)), c.sign);
        EXPECT_EQ(Sign(FS::VersionCmp(c.b, c.a)), -c.sign);
    }
}

TEST(VersionCmp, HighBytesSortAfterLettersBeforeOtherAscii)
{
    // These bytes are negative where char is signed, and a plain char comparison would put them
    // before 'z'.
    EXPECT_GT(FS::VersionCmp("\x80", "z"), 0);
    EXPECT_LT(FS::VersionCmp("\xff", "."), 0);
    EXPECT_LT(FS::VersionCmp("\x80", "\xff"), 0);
}

std::string RandomVersion(std::mt19937& random)
{
    // Leaves out '-' and ':', which dpkg reads as the start of a revision and the end of an epoch,
    // and blanks, which would break the lines that the shell splits.
    static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.+~";
    // Digits, dots and tildes are drawn more often so that numeric runs and ties are common.
    static constexpr std::string_view kFavoured = "0123456789..~~+a";
    // At least one character: Mutated picks an index up to size() - 1, which would wrap for an
    // empty text.
    std::uniform_int_distribution<size_t> length(1, 10);
    std::uniform_int_distribution<int> coin(0, 1);
    std::string text;
    for (size_t n = length(random); n > 0; n--) {
        std::string_view from = coin(random) ? kAlphabet : kFavoured;
        text += from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    }
    return text;
}

// Close variants of a version (a digit changed, a character added or dropped, leading zeros).
std::string Mutated(std::string text, std::mt19937& random)
{
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0:
        return "0" + text;
    case 1:
        return text + RandomVersion(random).substr(0, 1);
    case 2:
        return text.size() > 1 ? text.substr(0, text.size() - 1) : text;
    default:
        text[std::uniform_int_distribution<size_t>(0, text.size() - 1)(random)] = '0' + char(random() % 10);
        return text;
    }
}

// Asks dpkg about every pair. Each line holds "a op b" with op what VersionCmp answers; dpkg
// prints the lines it disagrees with. Eight shells share the lines, one dpkg call per pair.
std::vector<std::string> DpkgDisagreements(const std::vector<std::string>& lines)
{
    FS::Test::TestTree tree;
    constexpr int kWorkers = 8;
    std::vector<std::ofstream> chunks;
    for (int i = 0; i < kWorkers; i++)
        chunks.emplace_back(tree.Path("pairs." + std::to_string(i)));
    for (size_t i = 0; i < lines.size(); i++)
        chunks[i % kWorkers] << lines[i] << '\n';
    // Destroying the streams flushes and closes the files before the shells read them.
    chunks.clear();
    // The pattern pairs.* is expanded before the first loop starts, so no .bad file is taken as
    // input. Any nonzero exit of dpkg copies the line to the .bad file, and wait holds the script
    // until the background loops are done.
    std::string script = "cd '" + tree.Root()
        + "' && for f in pairs.*; do "
          "(while read a op b; do dpkg --compare-versions \"$a\" \"$op\" \"$b\" 2>/dev/null || echo \"$a $op $b\"; done "
          "< \"$f\" > \"$f.bad\") & done; wait";
    EXPECT_EQ(std::system(script.c_str()), 0);
    std::vector<std::string> bad;
    for (int i = 0; i < kWorkers; i++) {
        std::ifstream in(tree.Path("pairs." + std::to_string(i) + ".bad"));
        for (std::string line; std::getline(in, line);)
            bad.push_back(line);
    }
    return bad;
}

// Gives the answer as a claim for dpkg to confirm: "1.10" and "1.9" become "1.10 gt 1.9".
std::string Question(const std::string& a, const std::string& b)
{
    int sign = Sign(FS::VersionCmp(a, b));
    return a + (sign < 0 ? " lt " : sign > 0 ? " gt " : " eq ") + b;
}

TEST(VersionCmp, AgreesWithDpkg)
{
    if (std::system("dpkg --compare-versions 1 lt 2 2>/dev/null") != 0)
        GTEST_SKIP() << "dpkg is not available";
    std::vector<std::string> lines;
    for (const auto& c : kVersionCases) {
        // An empty version would be no field of its own when the shell splits the line at blanks.
        if (!c.a.empty() && !c.b.empty())
            lines.push_back(Question(std::string(c.a), std::string(c.b)));
    }
    std::mt19937 random(20261221);
    for (int i = 0; i < 10000; i++) {
        std::string a = RandomVersion(random);
        // Even turns compare a with a near copy of itself, since two independent texts often
        // differ early and then hardly test the later characters.
        std::string b = i % 2 ? RandomVersion(random) : Mutated(a, random);
        lines.push_back(Question(a, b));
    }
    // A line that dpkg must reject shows that disagreements do get reported.
    const std::string canary = "1 gt 2";
    lines.push_back(canary);

    std::vector<std::string> bad = DpkgDisagreements(lines);
    // The canary alone should make this list non-empty, so an empty one means that no comparison
    // took place.
    ASSERT_FALSE(bad.empty()) << "dpkg did not run";
    EXPECT_NE(std::find(bad.begin(), bad.end(), canary), bad.end());
    bad.erase(std::remove(bad.begin(), bad.end(), canary), bad.end());
    EXPECT_TRUE(bad.empty()) << "first disagreement: " << (bad.empty() ? "" : bad.front()) << " (" << bad.size() << " in all)";
}

} // namespace
