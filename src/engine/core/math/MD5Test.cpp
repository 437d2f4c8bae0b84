/*
 * Checks the digest against the md5sum tool and against fixed values, then the cutting of the
 * hexadecimal text and the folding into a checksum. The comparison with md5sum writes each input
 * to a file in a temporary directory and so needs the tool on the machine.
 */
#include "engine/core/math/MD5.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A fresh directory per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmor-md5-XXXXXX").string();
        // Fills in the X characters in place, so pattern then holds the real name. If this throws,
        // the destructor does not run, and there is no directory to remove.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// What coreutils' md5sum prints for the file, upper-cased.
std::string Md5sumOf(const std::filesystem::path& file)
{
    const std::string command = "md5sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "(popen failed)";
    // A failing command shows up as missing output, since its exit status is not looked at. The
    // text returned then cannot equal a digest, so the comparison fails.
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    if (!read)
        return "(no output)";
    // The line starts with the 32 digits, followed by the file name.
    std::string digest(line, 32);
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digest;
}

std::string HexDigest(const std::vector<char>& data)
{
    // Room for 32 digits and the NUL, cleared because the digest is appended to what is there.
    char out[33] = {};
    Com_MD5HexDigest(data.data(), static_cast<int>(data.size()), out, sizeof out);
    return out;
}

// 119 and 120 test the same padding limit after one whole block, since 119 - 64 = 55 and 120 - 64
// = 56.
TEST(MD5, MatchesMd5sumAroundBlockBoundaries)
{
    TempDir dir;
    std::mt19937 random(1321);
    // The padding needs one block up to 55 bytes of tail and two from 56; 64 is a whole block.
    for (int length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1 << 20}) {
        SCOPED_TRACE(length);
        std::vector<char> data(static_cast<std::size_t>(length));
        for (char& c : data)
            c = static_cast<char>(random());
        const auto file = dir.Path() / ("data-" + std::to_string(length));
        std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        EXPECT_EQ(HexDigest(data), Md5sumOf(file));
    }
}

// These need no outside tool. The 80-digit input covers one whole block and 16 bytes left over.
TEST(MD5, KnownDigests)
{
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case kCases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(HexDigest(std::vector<char>(c.input.begin(), c.input.end())), c.digest);
    }
}

TEST(MD5, HexDigestAppendsWithinCapacity)
{
    const std::string abc = "abc";
    struct Case {
        std::string prefix;
        int size;
        std::string expected;
    };
    // The size counts the NUL: 17 leaves room for 16 digits, 1 for none, and "key:" needs 4 + 32 +
    // 1 = 37 for the full digest.
    const Case kCases[] = {
        {"", 33, "900150983CD24FB0D6963F7D28E17F72"},
        {"", 17, "900150983CD24FB0"},
        {"", 1, ""},
        {"key:", 37, "key:900150983CD24FB0D6963F7D28E17F72"},
        {"key:", 8, "key:900"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        // The filler makes a write past the capacity visible; the buffer is larger than every size
        // in the table.
        std::vector<char> out(64, '#');
        std::copy(c.prefix.begin(), c.prefix.end(), out.begin());
        out[c.prefix.size()] = '\0';
        Com_MD5HexDigest(abc.data(), static_cast<int>(abc.size()), out.data(), c.size);
        EXPECT_EQ(std::string(out.data()), c.expected);
        // Nothing beyond the capacity is touched.
        for (std::size_t i = static_cast<std::size_t>(c.size); i < out.size(); ++i)
            ASSERT_EQ(out[i], '#') << i;
    }
}

// The lengths 3 and 0 leave out the terminating NUL of the strings, which would change the digest
// if it were hashed.
TEST(MD5, BlockChecksumFoldsTheDigestWords)
{
    // MD5("abc") = 90015098 3cd24fb0 d6963f7d 28e17f72; as little-endian words:
    // 0x98500190 ^ 0xb04fd23c ^ 0x7d3f96d6 ^ 0x727fe128.
    const std::string abc = "abc";
    EXPECT_EQ(Com_BlockChecksum(abc.data(), 3), 0x98500190u ^ 0xb04fd23cu ^ 0x7d3f96d6u ^ 0x727fe128u);
    // Empty message: d41d8cd9 8f00b204 e9800998 ecf8427e.
    EXPECT_EQ(Com_BlockChecksum("", 0), 0xd98c1dd4u ^ 0x04b2008fu ^ 0x980980e9u ^ 0x7e42f8ecu);
}

} // namespace
