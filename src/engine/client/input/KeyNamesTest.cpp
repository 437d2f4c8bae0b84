/*
 * Holds the key-name functions to fixed expectations in both directions: text to key, and key back
 * to printed text. Cases that depend on the keyboard layout put a posed keyboard in place first.
 * The name tables are compared entry by entry with lists written out here, so a renamed, moved or
 * renumbered entry shows up at its index. A round trip over the named keynums, the scancodes and
 * the typable characters then checks that a printed name parses back to the key it came from.
 */
#include "engine/client/input/KeyNames.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/input/detail/KeyNameTables.h"
#include "engine/client/testing/PosedKeyboard.h"
#include "engine/core/string/String.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Keyboard::Key;

// What a rejected name must give. Kind and id are compared separately, so a failed parse may not
// leave a stray id behind.
constexpr Key kNone {};

// One row of the parse test; the printed name may differ from the parsed one, since several names
// can lead to one key.
struct NameCase {
    std::string_view name;
    Key key;
    std::string_view printed; // empty: not checked
};

// A key as its name gives it: the default SDL calls, with no video, fall back on the US
// positions, as the posed keyboard does.
TEST(KeyNames, ParseAndPrint)
{
    // Must exist before the first parse, because a single character is looked up in the current
    // layout.
    PosedKeyboard keyboard;
    // "A" is a position, scancode 4, while "char:A" is a character and folds to lower case, 97.
    // Hex names are scancodes from 1 to 511: "0x1e" is 30, where the layout has a character, so it
    // prints as "hw:1"; "0x29" is 41, which has none, so it prints as hex again. "0x0" and "0x200"
    // fall just outside the range.
    const NameCase cases[] = {
        { "ENTER", { Key::KEYNUM, 13 }, "ENTER" },
        { "enter", { Key::KEYNUM, 13 }, "ENTER" },
        { "Enter", { Key::KEYNUM, 13 }, "ENTER" },
        { "KP_HOME", { Key::KEYNUM, 160 }, "KP_7" },
        { "KP_7", { Key::KEYNUM, 160 }, "KP_7" },
        { "SPACE", { Key::SCANCODE, 44 }, "hw:SPACE" },
        { "space", { Key::SCANCODE, 44 }, "hw:SPACE" },
        { "A", { Key::SCANCODE, 4 }, "hw:a" },
        { "a", { Key::SCANCODE, 4 }, "hw:a" },
        { "char:A", { Key::CHARACTER, 97 }, "char:a" },
        { "char:;", { Key::CHARACTER, 59 }, "char:SEMICOLON" },
        { "char:SEMICOLON", { Key::CHARACTER, 59 }, "char:SEMICOLON" },
        { "CHAR:ö", { Key::CHARACTER, 0xf6 }, "char:ö" },
        { "hw:a", { Key::SCANCODE, 4 }, "hw:a" },
        { "hw:LALT", { Key::SCANCODE, 226 }, "hw:LALT" },
        { "hw:altgr", { Key::SCANCODE, 230 }, "hw:RALT" },
        { "HW:`", { Key::SCANCODE, 53 }, "hw:`" },
        { "hw:", kNone, "" },
        { "hw:ab", kNone, "" },
        { "0x1e", { Key::SCANCODE, 30 }, "hw:1" },
        { "0x29", { Key::SCANCODE, 41 }, "0x29" },
        { "0x1e0", { Key::SCANCODE, 480 }, "0x1e0" },
        { "0x1FF", { Key::SCANCODE, 511 }, "0x1ff" },
        { "0x", kNone, "" },
        { "0x0", kNone, "" },
        { "0x200", kNone, "" },
        { "0xg1", kNone, "" },
        { "0X1e", kNone, "" },
        // 32 bits would wrap this around to 1.
        { "0x100000001", kNone, "" },
        { "0x0000000000000001", { Key::SCANCODE, 1 }, "0x01" },
        { "char:\xee\x80\x80", kNone, "" }, // U+E000, private use
        { "char:\xf3\xb0\x80\x80", kNone, "" }, // U+F0000
        { "char:\x01", kNone, "" },
        { "char:", kNone, "" },
        { "FOO", kNone, "" },
        { "éé", kNone, "" },
        { "", kNone, "" },
        { "MWHEELUP", { Key::KEYNUM, 184 }, "MWHEELUP" },
        { "kp_period", { Key::KEYNUM, 171 }, "KP_DEL" },
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Key key = Keyboard::StringToKey(c.name);
        EXPECT_EQ(key.kind, c.key.kind);
        EXPECT_EQ(key.id, c.key.id);
        // Rejected names have nothing to print, so their rows leave this check out.
        if (!c.printed.empty()) {
            EXPECT_EQ(Keyboard::KeyToString(key), c.printed);
        }
    }
}

TEST(KeyNames, KeysWithoutANamePrintAsSuch)
{
    // Keynum 300 lies in a gap of the name table. The call runs inside the capture because it also
    // logs the number it could not name.
    std::string log = CapturedLog([] { EXPECT_EQ(Keyboard::KeyToString({ Key::KEYNUM, 300 }), "<UNKNOWN KEYNUM>"); });
    EXPECT_NE(log.find("Unknown keynum 300"), std::string::npos) << log;
    // A key of kind NONE or RESERVED has its own text, distinct from that of a valid kind with an
    // unknown number.
    EXPECT_EQ(Keyboard::KeyToString({ Key::NONE, 0 }), "<INVALID KEY>");
    EXPECT_EQ(Keyboard::KeyToString({ Key::RESERVED, 5 }), "<INVALID KEY>");
}

// A single character names the key that types it in the current layout; hw: names do not
// ask the layout.
TEST(KeyNames, LayoutDecidesSingleCharactersAndDisplayNames)
{
    // On the US layout scancode 20 is q: 'a' + 20 - 4.
    constexpr int kQ = 20;
    // Poses a layout in which that position types an a, so the two readings of "a" come apart: 20
    // by layout, 4 by hardware name.
    PosedKeyboard azerty(true, kQ, 'a');
    EXPECT_EQ(Keyboard::StringToKey("a"), (Key { Key::SCANCODE, kQ }));
    EXPECT_EQ(Keyboard::StringToKey("A"), (Key { Key::SCANCODE, kQ }));
    EXPECT_EQ(Keyboard::StringToKey("hw:a"), (Key { Key::SCANCODE, 4 }));
    // The layout's character is added in parentheses only where it differs from the hardware name;
    // scancode 5 is b in both, so it stays "hw:b".
    EXPECT_EQ(Keyboard::KeyDisplayName({ Key::SCANCODE, kQ }), "hw:q (a)");
    EXPECT_EQ(Keyboard::KeyDisplayName({ Key::SCANCODE, 5 }), "hw:b");
    EXPECT_EQ(Keyboard::KeyDisplayName({ Key::KEYNUM, 13 }), "ENTER");
}

// The names as the documentation of the keys lists them, group by group.
struct NameGroup {
    // Runs parallel to the numbers: the name at an index belongs to the number at the same index.
    std::vector<std::string> names;
    std::vector<int> numbers;
};

// Counts from 1, so Numbered("F", 15) gives F1 to F15.
std::vector<std::string> Numbered(const std::string& stem, int count)
{
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(stem + std::to_string(i));
    return names;
}

// Consecutive keynums: Run(139, 6) gives 139 to 144.
std::vector<int> Run(int first, int count)
{
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i)
        numbers.push_back(first + i);
    return numbers;
}

// The order of groups and of names within them matters, as the result is compared with the table
// index by index. Numbers that do not rise by one, such as MWHEELUP 184 before MWHEELDOWN 183, are
// written out instead of built with Run.
const std::vector<NameGroup>& DocumentedNames()
{
    static const std::vector<NameGroup> groups = {
        { { "TAB", "ENTER", "ESCAPE", "BACKSPACE" }, { 9, 13, 27, 127 } },
        { { "UPARROW", "DOWNARROW", "LEFTARROW", "RIGHTARROW" }, { 132, 133, 134, 135 } },
        { { "ALT", "CTRL", "SHIFT" }, { 136, 137, 138 } },
        { { "COMMAND", "CAPSLOCK" }, { 128, 129 } },
        { Numbered("F", 15), Run(145, 15) },
        { { "INS", "DEL", "PGDN", "PGUP", "HOME", "END" }, Run(139, 6) },
        { Numbered("MOUSE", 5), Run(178, 5) },
        { { "MWHEELUP", "MWHEELDOWN" }, { 184, 183 } },
        { Numbered("JOY", 32), Run(185, 32) },
        { Numbered("AUX", 16), Run(217, 16) },
        { { "KP_HOME", "KP_7" }, { 160, 160 } },
        { { "KP_UPARROW", "KP_8" }, { 161, 161 } },
        { { "KP_PGUP", "KP_9" }, { 162, 162 } },
        { { "KP_LEFTARROW", "KP_4" }, { 163, 163 } },
        { { "KP_5" }, { 164 } },
        { { "KP_RIGHTARROW", "KP_6" }, { 165, 165 } },
        { { "KP_END", "KP_1" }, { 166, 166 } },
        { { "KP_DOWNARROW", "KP_2" }, { 167, 167 } },
        { { "KP_PGDN", "KP_3" }, { 168, 168 } },
        { { "KP_ENTER" }, { 169 } },
        { { "KP_INS", "KP_0" }, { 170, 170 } },
        { { "KP_DEL", "KP_PERIOD" }, { 171, 171 } },
        { { "KP_SLASH", "KP_MINUS", "KP_PLUS", "KP_NUMLOCK", "KP_STAR", "KP_EQUALS" }, Run(172, 6) },
        { { "PAUSE" }, { 131 } },
        { { "WINDOWS", "COMPOSE", "MODE", "HELP", "PRINT", "SYSREQ", "SCROLLLOCK", "BREAK", "MENU" }, Run(329, 9) },
        { { "POWER" }, { 130 } },
        { { "EURO", "UNDO" }, { 338, 339 } },
        { { "CONTROLLER_A", "CONTROLLER_B", "CONTROLLER_X", "CONTROLLER_Y" }, { 340, 341, 342, 343 } },
        { { "CONTROLLER_LB", "CONTROLLER_RB" }, { 349, 350 } },
        { { "CONTROLLER_START", "CONTROLLER_GUIDE" }, { 346, 345 } },
        { { "CONTROLLER_LS", "CONTROLLER_RS" }, { 347, 348 } },
        { { "CONTROLLER_BACK" }, { 344 } },
        { { "CONTROLLER_LT", "CONTROLLER_RT" }, { 355, 356 } },
        { { "CONTROLLER_DPAD_UP", "CONTROLLER_DPAD_RIGHT", "CONTROLLER_DPAD_DOWN", "CONTROLLER_DPAD_LEFT" },
            { 351, 354, 352, 353 } },
    };
    return groups;
}

TEST(KeyNames, TheNameTableHoldsTheDocumentedNames)
{
    std::vector<std::pair<std::string, int>> documented;
    for (const NameGroup& group : DocumentedNames()) {
        // Stops the test before a group with unequal lists could be read past its end.
        ASSERT_EQ(group.names.size(), group.numbers.size());
        for (size_t i = 0; i < group.names.size(); ++i)
            documented.emplace_back(group.names[i], group.numbers[i]);
    }
    auto table = Keyboard::detail::KeyNameTable();
    // Both sizes are asserted, since the loop below indexes the two lists with one counter.
    ASSERT_EQ(table.size(), 147u);
    ASSERT_EQ(documented.size(), table.size());
    std::set<int> numbers;
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(documented[i].first);
        EXPECT_EQ(table[i].name, documented[i].first);
        EXPECT_EQ(table[i].number, documented[i].second);
        EXPECT_EQ(Keyboard::StringToKey(documented[i].first), (Key { Key::KEYNUM, documented[i].second }));
        numbers.insert(documented[i].second);
    }
    // Ten keypad keys have two names each, so 147 names come down to 137 different numbers.
    EXPECT_EQ(numbers.size(), 137u);

    // Which of two names gets printed follows no single rule: 160 prints the second one listed,
    // KP_7, but 162 the first, KP_PGUP. Each choice is therefore pinned here.
    const std::map<int, std::string> printedDoubles = { { 160, "KP_7" }, { 161, "KP_8" }, { 162, "KP_PGUP" },
        { 163, "KP_4" }, { 165, "KP_RIGHTARROW" }, { 166, "KP_1" }, { 167, "KP_DOWNARROW" }, { 168, "KP_3" },
        { 170, "KP_INS" }, { 171, "KP_DEL" } };
    for (const auto& [number, name] : printedDoubles)
        EXPECT_EQ(Keyboard::KeyToString({ Key::KEYNUM, number }), name);
}

TEST(KeyNames, FixedLayoutAndHardwareModifiers)
{
    // Scancode 39 on, as the US keyboard lays its keys out; '\0' where a key has no character.
    const std::string_view from39("0\0\0\0\0 -=[]\\\0;'`,./", 18);
    // Goes from 0 to 512, one step outside the valid scancodes at either end, where no character
    // may come back. The explicit length of 18 keeps the embedded zeros in the string; scancode
    // 51, for instance, reads index 12, a semicolon.
    for (int scancode = 0; scancode <= 512; ++scancode) {
        SCOPED_TRACE(scancode);
        char expected = 0;
        if (scancode >= 4 && scancode <= 29)
            expected = static_cast<char>('a' + scancode - 4);
        else if (scancode >= 30 && scancode <= 38)
            expected = static_cast<char>('1' + scancode - 30);
        else if (scancode >= 39 && scancode <= 56)
            expected = from39[static_cast<size_t>(scancode - 39)];
        EXPECT_EQ(Keyboard::ScancodeToChar(scancode), expected);
        if (expected != 0) {
            // Goes through CharToName because some characters have a word as their name, such as
            // SEMICOLON, and "hw:" must accept that form too.
            std::string name = "hw:" + Keyboard::CharToName(expected);
            EXPECT_EQ(Keyboard::StringToKey(name), (Key { Key::SCANCODE, scancode }));
        }
    }
    EXPECT_EQ(Keyboard::StringToKey("hw:Z"), (Key { Key::SCANCODE, 29 }));

    struct Modifier {
        std::string_view name;
        int scancode;
    };
    const Modifier modifiers[] = { { "hw:LALT", 226 }, { "hw:RALT", 230 }, { "hw:ALTGR", 230 }, { "hw:LSHIFT", 225 },
        { "hw:RSHIFT", 229 }, { "hw:LCTRL", 224 }, { "hw:RCTRL", 228 } };
    // Order is part of the expectation, as completion offers the modifiers in table order. RALT
    // and ALTGR share scancode 230.
    auto table = Keyboard::detail::HardwareModifierNames();
    ASSERT_EQ(table.size(), std::size(modifiers));
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(modifiers[i].name);
        EXPECT_EQ(table[i].name, modifiers[i].name);
        EXPECT_EQ(table[i].scancode, modifiers[i].scancode);
        // Looks the name up in lower case to show that case does not matter, the "hw:" prefix
        // included.
        EXPECT_EQ(Keyboard::StringToKey(Str::ToLower(modifiers[i].name)), (Key { Key::SCANCODE, modifiers[i].scancode }));
    }
}

TEST(KeyNames, EveryNamedKeyPrintsToANameThatParsesBack)
{
    PosedKeyboard keyboard;
    auto roundTrips = [](Key key) { return Keyboard::StringToKey(Keyboard::KeyToString(key)) == key; };
    // A set, so that a keynum with two names is tried once.
    std::set<int> named;
    for (const auto& entry : Keyboard::detail::KeyNameTable())
        named.insert(entry.number);
    for (int number : named)
        EXPECT_TRUE(roundTrips({ Key::KEYNUM, number })) << number;
    for (int scancode = 1; scancode <= 511; ++scancode)
        EXPECT_TRUE(roundTrips({ Key::SCANCODE, scancode })) << scancode;
    int failures = 0;
    // Leaves out surrogates and private-use characters, which are no bindable characters, and A to
    // Z, which fold to lower case and so could not come back unchanged.
    for (int c = 0x20; c <= 0x10ffff; ++c) {
        if ((c >= 0xe000 && c <= 0xf8ff) || c >= 0xf0000 || (c >= 0xd800 && c <= 0xdfff) || (c >= 'A' && c <= 'Z'))
            continue;
        // Counts every failure but reports only the first nine, so that a broad break does not
        // flood the log.
        if (!roundTrips({ Key::CHARACTER, c }) && ++failures < 10)
            ADD_FAILURE() << std::hex << c;
    }
    EXPECT_EQ(failures, 0);
}

TEST(KeyNames, CompletionOffersTableAndModifierNames)
{
    Cmd::CompletionList list;
    Keyboard::CompleteKeyName(list, "kp_pg");
    // Matches ignore the case of the prefix but keep the table's spelling and order, so PGUP comes
    // before PGDN.
    EXPECT_EQ(list, (Cmd::CompletionList { { "KP_PGUP", "" }, { "KP_PGDN", "" } }));
    list.clear();
    Keyboard::CompleteKeyName(list, "HW:R");
    EXPECT_EQ(list, (Cmd::CompletionList { { "hw:RALT", "" }, { "hw:RSHIFT", "" }, { "hw:RCTRL", "" } }));
    list.clear();
    Keyboard::CompleteKeyName(list, "");
    // An empty prefix matches every name: 147 from the key table and 7 modifiers.
    EXPECT_EQ(list.size(), 147u + 7u);
}

} // namespace
