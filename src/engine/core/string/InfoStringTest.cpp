/*
 * Pins down the info-string functions by exact text: what is returned, what the buffer holds
 * afterwards and what is logged. Tables cover the parsing edges, and the size tests sit on the
 * last length that fits and the first that does not. CapturedLog collects the Notices and console
 * lines of a call, and DropMessage the text of a Drop, so each refusal is checked together with
 * its message. Tests that edit a text build their own buffer first and so do not depend on one
 * another.
 */
#include "engine/core/string/InfoString.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"

namespace {

using Sys::detail::DropMessage;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(InfoValueForKey, Table)
{
    struct Case {
        const char* info;
        const char* key;
        const char* expected;
    };
    // Covers a missing leading backslash, keys in another case, and the ways a text can end early.
    // "\name\\\x" reads as name with an empty value, then an empty key with the value "x".
    const Case cases[] = {
        {"\\name\\Bob\\rate\\25000", "name", "Bob"},
        {"\\name\\Bob\\rate\\25000", "rate", "25000"},
        {"\\name\\Bob\\rate\\25000", "Name", "Bob"},
        {"\\name\\Bob\\rate\\25000", "RATE", "25000"},
        {"name\\Bob\\rate\\25000", "name", "Bob"},
        {"name\\Bob\\rate\\25000", "rate", "25000"},
        {"\\name\\Bob\\rate\\25000", "snaps", ""},
        {"\\name\\Bob\\rat", "rat", ""},        // the text ends inside the key
        {"\\name\\", "name", ""},               // empty value
        {"\\name\\\\\\x", "", "x"},             // two backslashes at a key position: empty key
        {"\\a\\1\\a\\2", "a", "1"},             // the first pair wins
        {"", "name", ""},
        {"\\", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.info) + " : " + c.key);
        // Each result is compared at once, so the reuse of the result buffers does not matter
        // here.
        EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.expected);
    }
    // A null text or key counts as not found and gives the empty text.
    EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
    EXPECT_STREQ(Info_ValueForKey("\\a\\1", nullptr), "");
}

TEST(InfoValueForKey, ResultSurvivesTheNextCall)
{
    const char* info = "\\a\\first\\b\\second";
    const char* a = Info_ValueForKey(info, "a");
    const char* b = Info_ValueForKey(info, "b");
    // Read after the second call: with a single result buffer, a would now say "second".
    EXPECT_STREQ(a, "first");
    EXPECT_STREQ(b, "second");
}

TEST(InfoValueForKey, OversizeDrops)
{
    // Three bytes of "\k\" and 8189 of value make 8192, the first length that is refused because
    // no byte is left for the NUL.
    std::string info = "\\k\\" + std::string(BIG_INFO_STRING - 3, 'v');
    ASSERT_EQ(info.size(), static_cast<size_t>(BIG_INFO_STRING));
    EXPECT_EQ(DropMessage([&] { (void)Info_ValueForKey(info.c_str(), "k"); }),
        "Info_ValueForKey: oversize infostring [" + info + "] [k]");
    // One byte less gives 8191, the longest text accepted, with a value of 8188 bytes.
    info.pop_back();
    EXPECT_EQ(std::string(Info_ValueForKey(info.c_str(), "k")), std::string(BIG_INFO_STRING - 4, 'v'));
}

TEST(InfoSetValueForKey, AddsReplacesAndRemoves)
{
    char info[MAX_INFO_STRING] = "";
    Info_SetValueForKey(info, "name", "Bob", false);
    Info_SetValueForKey(info, "rate", "25000", false);
    EXPECT_STREQ(info, "\\name\\Bob\\rate\\25000");
    // Setting an existing key moves its pair to the end; the key matches in any case.
    Info_SetValueForKey(info, "NAME", "Alice", false);
    // The new spelling of the key replaces the old one along with its pair.
    EXPECT_STREQ(info, "\\rate\\25000\\NAME\\Alice");
    // An empty value and a null one both remove the pair; the null case below also matches the key
    // in another case.
    Info_SetValueForKey(info, "rate", "", false);
    EXPECT_STREQ(info, "\\NAME\\Alice");
    Info_SetValueForKey(info, "name", nullptr, false);
    EXPECT_STREQ(info, "");
    // Removing a key that is not there changes nothing, even in an empty text.
    Info_SetValueForKey(info, "absent", nullptr, false);
    EXPECT_STREQ(info, "");
}

TEST(InfoSetValueForKey, RefusesForbiddenCharactersAndLeavesTheTextAlone)
{
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    // Each character is tried in the key and in the value, and the message shows which check
    // caught it.
    const Case cases[] = {
        {"na\\me", "Bob", "Can't use keys or values with a \\"},
        {"name", "B\\ob", "Can't use keys or values with a \\"},
        {"na;me", "Bob", "Can't use keys or values with a semicolon"},
        {"name", "B;ob", "Can't use keys or values with a semicolon"},
        {"name", ";", "Can't use keys or values with a semicolon"},
        {"na\"me", "Bob", "Can't use keys or values with a \""},
        {"name", "B\"ob", "Can't use keys or values with a \""},
        // The tests run in order: a backslash is reported before a semicolon.
        {"a;b", "c\\d", "Can't use keys or values with a \\"},
        {"a\"b", "c;d", "Can't use keys or values with a semicolon"},
        // A removal is refused the same way.
        {"na;me", nullptr, "Can't use keys or values with a semicolon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(null)"));
        // A fresh text for each case, already holding "name", so a replacement or removal that
        // slipped through would show.
        char info[MAX_INFO_STRING] = "\\name\\Old\\rate\\1";
        std::string log = CapturedLog([&] { Info_SetValueForKey(info, c.key, c.value, false); });
        EXPECT_STREQ(info, "\\name\\Old\\rate\\1");
        // Comparing the whole log also proves that one Notice is given and no second check
        // reports.
        EXPECT_EQ(log, std::string(c.message) + "\n");
    }
}

TEST(InfoSetValueForKey, PairThatDoesNotFitLeavesTheTextAsItWas)
{
    // 1023 bytes: the buffer is full. Replacing "k" by a longer value cannot fit.
    char info[MAX_INFO_STRING];
    // "\k\v\filler\" is 12 bytes, so 1011 more fill the text to 1023. Dropping "\k\v" leaves 1019,
    // and the 9 bytes of "\k\longer" would make 1028.
    std::string text = "\\k\\v\\filler\\" + std::string(MAX_INFO_STRING - 1 - 12, 'f');
    ASSERT_EQ(text.size(), static_cast<size_t>(MAX_INFO_STRING - 1));
    std::strcpy(info, text.c_str());
    std::string log = CapturedLog([&] { Info_SetValueForKey(info, "k", "longer", false); });
    EXPECT_EQ(log, "Info string length exceeded\n");
    EXPECT_EQ(std::string(info), text);
    // The old value must still be readable: the setter may not remove the old pair before it knows
    // that the new one fits.
    EXPECT_STREQ(Info_ValueForKey(info, "k"), "v");
    // A new key that does not fit is refused the same way.
    log = CapturedLog([&] { Info_SetValueForKey(info, "new", "x", false); });
    // There is no old pair to make room here, so "\new\x" would bring 1023 to 1029.
    EXPECT_EQ(log, "Info string length exceeded\n");
    EXPECT_EQ(std::string(info), text);
}

TEST(InfoSetValueForKey, RoomMadeByTheOldPairCounts)
{
    // Full buffer, but the new value is no longer than the old one: it fits once the old
    // pair is gone.
    char info[MAX_INFO_STRING];
    // "\k\old\filler\" is 14 bytes, so 1009 more fill the text. The old and new pairs are both 6
    // bytes long, and the length stays at 1023.
    std::string text = "\\k\\old\\filler\\" + std::string(MAX_INFO_STRING - 1 - 14, 'f');
    ASSERT_EQ(text.size(), static_cast<size_t>(MAX_INFO_STRING - 1));
    std::strcpy(info, text.c_str());
    std::string log = CapturedLog([&] { Info_SetValueForKey(info, "k", "new", false); });
    // An empty log shows that the pair was accepted; a check against the length before removal
    // would have refused it.
    EXPECT_EQ(log, "");
    EXPECT_STREQ(Info_ValueForKey(info, "k"), "new");
    EXPECT_EQ(std::strlen(info), static_cast<size_t>(MAX_INFO_STRING - 1));
}

TEST(InfoSetValueForKey, BigCapacityHoldsLongerTexts)
{
    static char info[BIG_INFO_STRING];
    info[0] = '\0';
    // Each pair takes 4003 bytes: two make 8006, within 8192, while a third would make 12009.
    std::string value(4000, 'v');
    Info_SetValueForKey(info, "a", value.c_str(), true);
    Info_SetValueForKey(info, "b", value.c_str(), true);
    EXPECT_EQ(std::string(Info_ValueForKey(info, "b")), value);
    std::string log = CapturedLog([&] { Info_SetValueForKey(info, "c", value.c_str(), true); });
    EXPECT_EQ(log, "Info string length exceeded\n");
    // The refused key must not have been stored even in part.
    EXPECT_STREQ(Info_ValueForKey(info, "c"), "");
}

TEST(InfoSetValueForKey, OversizeDrops)
{
    static char info[BIG_INFO_STRING];
    // 1024 bytes, one more than the small capacity can hold with its NUL. The buffer itself is the
    // big one, so the text is oversize only by the flag passed in.
    std::string text = "\\k\\" + std::string(MAX_INFO_STRING - 3, 'v');
    std::strcpy(info, text.c_str());
    // The message repeats the text, key and value in full, and the text is left as it was for the
    // calls that follow.
    EXPECT_EQ(DropMessage([&] { Info_SetValueForKey(info, "a", "b", false); }),
        "Info_SetValueForKey: oversize infostring [" + text + "] [a] [b]");
    EXPECT_EQ(DropMessage([&] { Info_RemoveKey(info, "a", false); }),
        "Info_RemoveKey: oversize infostring [" + text + "] [a]");
    // The same text is within the big capacity.
    Info_SetValueForKey(info, "a", "b", true);
    EXPECT_STREQ(Info_ValueForKey(info, "a"), "b");
}

TEST(InfoRemoveKey, Table)
{
    struct Case {
        const char* info;
        const char* key;
        const char* expected;
    };
    // A removed pair takes its leading backslash along, so what remains still parses. In "a\1\b\2"
    // the first pair has none, and the rest then begins with one. The last case gives a key with a
    // backslash, which must not match across the separator.
    const Case cases[] = {
        {"\\a\\1\\b\\2\\c\\3", "b", "\\a\\1\\c\\3"},
        {"\\a\\1\\b\\2\\c\\3", "A", "\\b\\2\\c\\3"},
        {"\\a\\1\\b\\2\\c\\3", "c", "\\a\\1\\b\\2"},
        {"a\\1\\b\\2", "a", "\\b\\2"},
        {"\\a\\1\\b\\2\\a\\3", "a", "\\b\\2\\a\\3"}, // only the first pair
        {"\\a\\1\\b\\", "b", "\\a\\1"},
        {"\\a\\1\\b", "b", "\\a\\1\\b"},              // a key without a value is not a pair
        {"\\a\\1", "x", "\\a\\1"},
        {"\\a\\1", "a\\1", "\\a\\1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.info) + " - " + c.key);
        char info[MAX_INFO_STRING];
        std::strcpy(info, c.info);
        Info_RemoveKey(info, c.key, false);
        EXPECT_STREQ(info, c.expected);
    }
}

TEST(InfoStringToMap, Table)
{
    struct Case {
        std::string text;
        InfoMap expected;
    };
    // The map differs from the lookup in several ways: the later of two equal keys wins, "a" and
    // "A" are separate, an empty key is dropped, and a key without a value is kept with an empty
    // one.
    const Case cases[] = {
        {"", {}},
        {"\\name\\Bob\\rate\\25000", {{"name", "Bob"}, {"rate", "25000"}}},
        {"\\a\\1\\a\\2", {{"a", "2"}}},
        {"\\a\\1\\A\\2", {{"a", "1"}, {"A", "2"}}},
        {"\\\\x\\b\\2", {{"b", "2"}}},
        {"Xa\\1", {{"a", "1"}}}, // the first character is skipped whatever it is
        {"\\a", {{"a", ""}}},
        {"\\a\\1\\b", {{"a", "1"}, {"b", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InfoStringToMap(c.text), c.expected);
    }
}

TEST(InfoMapToString, LeavesOutEmptyValuesAndRefusesBackslashes)
{
    // Given out of order to show that the output follows the map's sorting. The semicolon and the
    // quote are written as they are.
    InfoMap map{{"b", "2"}, {"a", "1"}, {"empty", ""}, {"semi;colon", "ok\"too"}};
    EXPECT_EQ(InfoMapToString(map), "\\a\\1\\b\\2\\semi;colon\\ok\"too");
    // One bad key and one bad value: each costs its own pair and one Notice, and the other pairs
    // still come out.
    map["bad\\key"] = "x";
    map["c"] = "bad\\value";
    std::string text;
    std::string log = CapturedLog([&] { text = InfoMapToString(map); });
    EXPECT_EQ(text, "\\a\\1\\b\\2\\semi;colon\\ok\"too");
    EXPECT_EQ(log, "Can't use keys or values with a \\\nCan't use keys or values with a \\\n");
    // The written text reads back as the same pairs, minus those left out.
    EXPECT_EQ(InfoStringToMap(text), (InfoMap{{"a", "1"}, {"b", "2"}, {"semi;colon", "ok\"too"}}));
}

TEST(InfoPrint, PrintsKeysPaddedAndValuesOnLinesOfTheirOwn)
{
    // Holds a "%s" inside a value, a key longer than the padding and a last key without a value.
    // The percent sign must come out unchanged.
    std::string log = CapturedLog([] { Info_Print("\\name\\Bob %s\\a_key_longer_than_20_chars\\1\\last"); });
    EXPECT_EQ(log,
        "name                \n"
        "Bob %s\n"
        "a_key_longer_than_20_chars\n"
        "1\n"
        "last                \n"
        "MISSING VALUE\n");
    // Without a leading backslash the first character belongs to the key and must not be skipped.
    EXPECT_TRUE(Contains(CapturedLog([] { Info_Print("k\\v"); }), "k                   \nv\n"));
}

} // namespace
