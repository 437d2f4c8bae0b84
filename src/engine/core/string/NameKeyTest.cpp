/*
 * Checks the word-wise compare and hash of names against a plain bytewise rule, and then in the
 * kind of table they serve. The lengths are chosen so that each way of loading bytes is used, and
 * a changed byte is tried at each position. Equal names must hash alike; the tests for differing
 * hashes hold for their fixed inputs, not as a promise about all texts.
 */
#include "engine/core/string/NameKey.h"

#include <memory>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

namespace {

// The reference rule, one byte at a time, so that it shares no code with what is tested.
char LowerByte(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lengths around each boundary of the word-wise code: the short loads (1-3, 4-7), one word,
// the overlapping last word, and more than two words.
constexpr size_t kLengths[] = { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 25 };

TEST(NameKey, EqualityMatchesBytewiseFoldingForEveryBytePair)
{
    for (size_t length : kLengths) {
        for (size_t position = 0; position < length; ++position) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", position " << position);
            // The other bytes differ in case, so each comparison also depends on their being
            // folded.
            std::string a(length, 'k');
            std::string b(length, 'K');
            // Counted rather than asserted one by one: each position runs through 65536 byte
            // pairs.
            size_t mismatches = 0;
            for (int x = 0; x < 256; ++x) {
                for (int y = 0; y < 256; ++y) {
                    a[position] = static_cast<char>(x);
                    b[position] = static_cast<char>(y);
                    bool expected = LowerByte(a[position]) == LowerByte(b[position]);
                    if (Str::IsIEqual(a, b) != expected)
                        ++mismatches;
                    // Tested for equal texts only, since unequal ones are free to collide.
                    if (expected && Str::HashIgnoringCase(a) != Str::HashIgnoringCase(b))
                        ++mismatches;
                }
            }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

TEST(NameKey, HashDependsOnEveryByteAndTheLength)
{
    for (size_t length = 0; length <= 25; ++length) {
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        size_t hash = Str::HashIgnoringCase(text);
        for (size_t position = 0; position < length; ++position) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", position " << position);
            std::string changed = text;
            // An underscore lies between 'Z' and 'a', is left alone by folding and does not occur
            // in the text, so each change is a real one.
            changed[position] = '_';
            EXPECT_NE(Str::HashIgnoringCase(changed), hash);
            EXPECT_FALSE(Str::IsIEqual(changed, text));
        }
        // A zero byte added must not vanish into the padding of the last word.
        EXPECT_NE(Str::HashIgnoringCase(text + '\0'), hash) << "length " << length;
    }
}

TEST(NameKey, ReadsOnlyTheGivenLength)
{
    // Exactly sized heap blocks: under ASan a read past either text is caught.
    for (size_t length : kLengths) {
        SCOPED_TRACE(length);
        auto a = std::make_unique<char[]>(length);
        auto b = std::make_unique<char[]>(length + 1);
        for (size_t i = 0; i < length; ++i) {
            a[i] = static_cast<char>('A' + i % 26);
            b[i] = static_cast<char>('a' + i % 26);
        }
        // A byte just past the view of length bytes; the first two checks must not see it, and the
        // third takes it in and fails on size.
        b[length] = 'x';
        EXPECT_TRUE(Str::IsIEqual({ a.get(), length }, { b.get(), length }));
        EXPECT_EQ(Str::HashIgnoringCase({ a.get(), length }), Str::HashIgnoringCase({ b.get(), length }));
        EXPECT_FALSE(Str::IsIEqual({ a.get(), length }, { b.get(), length + 1 }));
    }
}

TEST(NameKey, TableFindsANameInAnyCaseWithoutBuildingAString)
{
    std::unordered_map<std::string, int, Str::NameHash, Str::NameEqual> table;
    table.emplace("r_shadowMapSize", 1);
    table.emplace("models/Players/Grunt.md3", 2);
    // The same name in another case is a duplicate, so the insertion is refused and the first
    // entry stays.
    EXPECT_FALSE(table.emplace("R_SHADOWMAPSIZE", 3).second);

    // A view works as the query because both the hash and the equality declare is_transparent.
    std::string_view query = "R_ShadowMapSize";
    auto found = table.find(query);
    ASSERT_NE(found, table.end());
    EXPECT_EQ(found->first, "r_shadowMapSize");
    EXPECT_EQ(found->second, 1);
    EXPECT_EQ(table.find(std::string_view("MODELS/players/grunt.MD3"))->second, 2);
    // One character short, and below one byte too many: neither a prefix nor an extension may
    // match.
    EXPECT_EQ(table.find(std::string_view("r_shadowMapSiz")), table.end());
    EXPECT_EQ(table.find(std::string_view("r_shadowMapSize\xc0")), table.end());
}

} // namespace
