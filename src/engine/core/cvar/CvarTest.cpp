/*
 * Checks typed cvars from both ends: the text handed to a cvar object and the text set by name in
 * the registry. The parse tests call OnValueChanged directly, while the later ones go through
 * Cvar::SetValue and compare the typed Get, the registry's text and the warnings caught by
 * CvarCapture. Range, Modified and Callback are tested as wrappers around a plain cvar. The
 * registry outlives each test, so every test uses cvar names of its own.
 */
#include "engine/core/cvar/Cvar.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/testing/CvarCapture.h"

namespace {

// The parse rule of T on each text: accepted with its text form, or refused with the
// registry's not-of-type reason.
template <typename T>
struct ParseCase {
    const char* text;
    bool accepted;
    const char* shown; // the value's text form when accepted
};

// Runs all cases through one cvar, so an accepted value stays in place for the next case; Get is
// compared only after an accepted text.
template <typename T>
void CheckParses(const char* name, const std::vector<ParseCase<T>>& cases)
{
    Cvar::Cvar<T> cvar(name, "parsed", 0, T {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Cvar::ChangeResult result = cvar.OnValueChanged(c.text);
        EXPECT_EQ(result.accepted, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(Cvar::CvarTraits<T>::Serialize(cvar.Get()), c.shown);
            // The result's text has two uses: the cvar's description on acceptance, the reason on
            // refusal.
            EXPECT_EQ(result.text, cvar.Describe());
        } else {
            // The "^*" resets the colour, so that a colour code inside the quoted value cannot
            // tint the rest of the message.
            EXPECT_EQ(result.text, std::string("value \"") + c.text + "^*\" is not of type '"
                    + Cvar::CvarTraits<T>::kTypeName + "' as expected");
        }
    }
}

} // namespace

TEST(CvarTypes, FloatParse)
{
    // Leading space and trailing letters are tolerated, but a number must be found. The text form
    // is rounded, so 3.14159265 comes back as 3.141593. Overflow is refused rather than stored as
    // infinity, like the spelled-out infinities and NaN.
    CheckParses<float>("test.types.float", {
        { "1.5abc", true, "1.5" }, { " 2.25", true, "2.25" }, { "-0.125", true, "-0.125" },
        { "3.14159265", true, "3.141593" }, { "1e10", true, "1e+10" },
        { "abc", false, "" }, { "", false, "" }, { "1e999", false, "" }, { "-1e999", false, "" },
        { "nan", false, "" }, { "NaN", false, "" }, { "inf", false, "" }, { "-inf", false, "" },
        { "infinity", false, "" },
    });
}

TEST(CvarTypes, UnsignedParse)
{
    // Stricter than float at the front: a sign or a space is refused, while trailing letters are
    // still dropped. 18446744073709551615 is the largest 64-bit value; one more must be refused,
    // not wrapped to 0.
    CheckParses<unsigned long>("test.types.uint", {
        { "12abc", true, "12" }, { "0", true, "0" }, { "18446744073709551615", true, "18446744073709551615" },
        { "-1", false, "" }, { "+1", false, "" }, { " 1", false, "" }, { "", false, "" }, { "x1", false, "" },
        { "18446744073709551616", false, "" },
    });
}

TEST(CvarTypes, ServerPrivateParse)
{
    // The whole text must be an integer from 0 to 3: "1.0" is refused here, although "12abc"
    // passes as an unsigned. "+2" is stored as 2 and loses its sign in the text form.
    CheckParses<ServerPrivate>("test.types.private", {
        { "3", true, "3" }, { "0", true, "0" }, { "+2", true, "2" }, { "4", false, "" }, { "-1", false, "" },
        { "1.0", false, "" }, { "", false, "" },
    });
}

TEST(CvarTypes, StringTakesAnyText)
{
    CheckParses<std::string>("test.types.string", {
        { "", true, "" }, { " two words ", true, " two words " }, { "^1colour", true, "^1colour" },
    });
}

TEST(CvarTypes, RefusedSetIsReportedAndKeepsTheValue)
{
    Cvar::Cvar<ServerPrivate> level("test.types.privateSet", "access", 0, ServerPrivate::LanOnly);
    CvarCapture capture;
    Cvar::SetValue("test.types.privateSet", "4");
    Cvar::SetValue("test.types.privateSet", "1");
    EXPECT_EQ(level.Get(), ServerPrivate::NoAdvertising);
    // The registry puts its own prefix before the reason that the cvar returned; the accepted "1"
    // adds no line.
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "Value '4^*' is not valid for cvar test.types.privateSet: "
                                                         "value \"4^*\" is not of type 'server private' as expected" }));
}

TEST(CvarTypes, RangesRefuseOutsideValues)
{
    // The last two arguments are the bounds, and both belong to the range: the table below sets
    // 1000000, 1 and 2 exactly on a bound and expects them to be accepted.
    Cvar::Range<Cvar::Cvar<int>> count("test.range.int", "count", 0, 10, 1, 1000000);
    Cvar::Range<Cvar::Cvar<float>> fraction("test.range.float", "fraction", 0, 0.5f, 0.0f, 1.0f);
    Cvar::Range<Cvar::Cvar<unsigned long>> size("test.range.uint", "size", 0, 5ul, 2ul, 8ul);
    EXPECT_EQ(count.Describe(), "int - count - between 1 and 1000000");
    EXPECT_EQ(fraction.Describe(), "float - fraction - between 0 and 1");
    EXPECT_EQ(size.Describe(), "uint - size - between 2 and 8");

    struct Case {
        const char* name;
        const char* text;
        const char* reason; // empty when accepted
    };
    // The rows run in order on the same three cvars, so the last accepted row of each name decides
    // what the Get checks after the loop expect.
    const Case kCases[] = {
        { "test.range.int", "0", "0 is not between 1 and 1000000" },
        { "test.range.int", "1000001", "1000001 is not between 1 and 1000000" },
        { "test.range.int", "1000000", "" },
        { "test.range.float", "1.5", "1.5 is not between 0 and 1" },
        { "test.range.float", "-0.25", "-0.25 is not between 0 and 1" },
        { "test.range.float", "1", "" },
        { "test.range.uint", "9", "9 is not between 2 and 8" },
        { "test.range.uint", "2", "" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        // A new capture for each row, so that the count below covers this one set.
        CvarCapture capture;
        std::string before = Cvar::GetValue(c.name);
        Cvar::SetValue(c.name, c.text);
        if (*c.reason) {
            // ASSERT rather than EXPECT, because the next line indexes the first element.
            ASSERT_EQ(capture.lines.size(), 1u);
            EXPECT_EQ(capture.lines[0], Str::Format("Value '%s^*' is not valid for cvar %s: %s", c.text, c.name, c.reason));
            EXPECT_EQ(Cvar::GetValue(c.name), before);
        } else {
            EXPECT_TRUE(capture.lines.empty());
            EXPECT_EQ(Cvar::GetValue(c.name), c.text);
        }
    }
    EXPECT_EQ(count.Get(), 1000000);
    EXPECT_EQ(fraction.Get(), 1.0f);
    EXPECT_EQ(size.Get(), 2ul);

    // Set refuses silently what the range refuses, NaN included.
    CvarCapture capture;
    fraction.Set(2.0f);
    // NaN compares false with both bounds, so a check that only asks "below min or above max"
    // would let it through.
    fraction.Set(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(fraction.Get(), 1.0f);
    fraction.Set(0.25f);
    EXPECT_EQ(Cvar::GetValue("test.range.float"), "0.25");
    EXPECT_TRUE(capture.lines.empty());
}

TEST(CvarTypes, ModifiedMarksAcceptedChangesOnly)
{
    Cvar::Modified<Cvar::Range<Cvar::Cvar<int>>> ranged("test.modified.range", "m", 0, 5, 1, 10);
    Cvar::Modified<Cvar::Cvar<std::string>> text("test.modified.text", "t", 0, "a");
    Cvar::Modified<Cvar::Cvar<bool>> flag("test.modified.bool", "b", 0, false);
    EXPECT_EQ(ranged.Describe(), "int - m - between 1 and 10");

    // A new cvar counts as modified, so the first read yields the default 5. Reading clears the
    // mark, which is why the second read is empty.
    Util::optional<int> first = ranged.GetModifiedValue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value(), 5);
    EXPECT_FALSE(ranged.GetModifiedValue());

    CvarCapture capture;
    // 11 is above the maximum of 10: the range inside refuses it, and the Modified around it must
    // not be marked.
    Cvar::SetValue("test.modified.range", "11");
    EXPECT_FALSE(ranged.GetModifiedValue());
    Cvar::SetValue("test.modified.range", "7");
    EXPECT_EQ(ranged.GetModifiedValue().value(), 7);

    EXPECT_EQ(text.GetModifiedValue().value(), "a");
    Cvar::SetValue("test.modified.text", "b");
    EXPECT_EQ(text.GetModifiedValue().value(), "b");
    // Tests that a value is present, not that it is true: the default false counts as well. The
    // read also clears the initial mark, so that the refused "maybe" can be seen to set none.
    EXPECT_TRUE(flag.GetModifiedValue());
    Cvar::SetValue("test.modified.bool", "maybe");
    EXPECT_FALSE(flag.GetModifiedValue());

    // Empty because the 7 was already taken by the read above.
    Util::optional<int> empty = ranged.GetModifiedValue();
    try {
        (void)empty.value();
        ADD_FAILURE() << "no throw";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "optional<T>::value: not engaged");
    }
}

TEST(CvarTypes, CallbackRunsForEachAcceptedValue)
{
    // Declared before the cvar because the callback captures it by reference and already runs
    // while the cvar is constructed.
    std::vector<bool> calls;
    // Set before any cvar of this name is declared: the registry keeps the text, and the cvar
    // takes it over in place of its default false.
    Cvar::SetValue("test.callback", "on");
    Cvar::Callback<Cvar::Cvar<bool>> cvar("test.callback", "cb", 0, false, [&](bool value) { calls.push_back(value); });
    EXPECT_EQ(calls, std::vector<bool> { true }); // adoption of the earlier value

    CvarCapture capture;
    Cvar::SetValue("test.callback", "off");
    // Not a bool, so it is refused and adds no entry to calls.
    Cvar::SetValue("test.callback", "sometimes");
    Cvar::SetValue("test.callback", "off"); // unchanged but accepted
    EXPECT_EQ(calls, (std::vector<bool> { true, false, false }));

    // A latched change tries the new value, then puts the old one back.
    Cvar::Latch(cvar);
    Cvar::SetValue("test.callback", "on");
    EXPECT_EQ(calls, (std::vector<bool> { true, false, false, true, false }));
    EXPECT_FALSE(cvar.Get());
}

TEST(CvarTypes, GetFollowsTheRegistry)
{
    Cvar::Cvar<float> scale("test.get.float", "scale", 0, 1.0f);
    Cvar::Cvar<unsigned long> big("test.get.uint", "big", 0, 1ul);
    Cvar::SetValue("test.get.float", "0.5");
    // 4294967296 is 2^32, which would become 0 if the value passed through 32 bits on the way.
    Cvar::SetValue("test.get.uint", "4294967296");
    EXPECT_EQ(scale.Get(), 0.5f);
    EXPECT_EQ(big.Get(), 4294967296ul);
    // The other direction: a typed Set must show up in the registry's text.
    scale.Set(2.5f);
    EXPECT_EQ(Cvar::GetValue("test.get.float"), "2.5");
    big.Set(7);
    EXPECT_EQ(Cvar::GetValue("test.get.uint"), "7");
}
