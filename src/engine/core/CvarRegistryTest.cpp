/*
 * Exercises the registry and the typed cvars together, reading results back through lookups, the
 * objects' own values and the captured log lines. The registry lives as long as the process and
 * keeps its records between tests, so each test that sets cvars uses names of its own. Where log
 * lines are compared, the capture is in place before the calls that log.
 */
#include "engine/core/CvarRegistry.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/testdata/CaptureTarget.h"

TEST(CvarRegistry, NamesIgnoreCase)
{
    Cvar::SetValue("test.caseName", "1");
    Cvar::SetValue("TEST.CASENAME", "2");
    EXPECT_EQ(Cvar::GetValue("test.casename"), "2");
    EXPECT_EQ(Cvar::GetValue("test.unknownName"), "");
}

TEST(CvarRegistry, RefusesInvalidNamesAndSecondRegistration)
{
    CaptureTarget capture;
    Cvar::SetValue("bad name", "1");
    // Reading an invalid name finds no record and logs nothing, so the capture holds one line for
    // it.
    EXPECT_EQ(Cvar::GetValue("bad name"), "");
    Cvar::Cvar<int> first("test.twice", "first", 0, 1);
    Cvar::Cvar<int> second("test.twice", "second", 0, 2);
    Cvar::SetValue("test.twice", "3");
    EXPECT_EQ(first.Get(), 3);
    // The refused object is never offered a text and keeps the default from its own constructor.
    EXPECT_EQ(second.Get(), 2);
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "Invalid cvar name 'bad name'", "^3Warn: Cvar test.twice cannot be registered twice" }));
}

TEST(CvarRegistry, TypedCvarAdoptsAnEarlierValue)
{
    Cvar::SetValue("test.adoptInt", "7");
    Cvar::CvarRecord record;
    ASSERT_TRUE(Cvar::FindCvar("test.adoptInt", record));
    EXPECT_EQ(record.flags, Cvar::UserCreated);
    EXPECT_EQ(record.description, "\"7^*\"");

    Cvar::Cvar<int> cvar("test.adoptInt", "adopted", Cvar::Archive, 1);
    EXPECT_EQ(cvar.Get(), 7);
    ASSERT_TRUE(Cvar::FindCvar("test.adoptInt", record));
    // UserCreated is cleared on adoption, leaving just the flags of the registration.
    EXPECT_EQ(record.flags, Cvar::Archive);
    EXPECT_EQ(record.defaultValue, "1");
    EXPECT_EQ(record.description, "\"7^*\" - int - adopted");

    // An earlier text that does not parse leaves the typed value at its default.
    Cvar::SetValue("test.adoptBad", "abc");
    Cvar::Cvar<int> bad("test.adoptBad", "bad", 0, 5);
    EXPECT_EQ(bad.Get(), 5);
}

TEST(CvarRegistry, PermissionChecksAndRefusedValues)
{
    CaptureTarget capture;
    Cvar::Cvar<bool> readOnly("test.readOnly", "ro", Cvar::ReadOnly, false);
    Cvar::SetValue("test.readOnly", "on");
    EXPECT_FALSE(readOnly.Get());
    Cvar::SetValueForce("test.readOnly", "on");
    EXPECT_TRUE(readOnly.Get());

    Cvar::Range<Cvar::Cvar<int>> range("test.range", "ranged", 0, 5, 1, 1000000);
    Cvar::SetValue("test.range", "0");
    EXPECT_EQ(range.Get(), 5);
    EXPECT_EQ(range.Describe(), "int - ranged - between 1 and 1000000");
    range.Set(2000000); // refused by the range: dropped without a word
    EXPECT_EQ(range.Get(), 5);
    range.Set(9);
    EXPECT_EQ(range.Get(), 9);
    EXPECT_EQ(Cvar::GetValue("test.range"), "9");

    // Only two lines: Set(2000000) stops at its own check and never reaches the registry's notice.
    EXPECT_EQ(capture.lines, (std::vector<std::string> {
        "test.readOnly is read only.",
        "Value '0^*' is not valid for cvar test.range: 0 is not between 1 and 1000000",
    }));
}

TEST(CvarRegistry, SecondDefaultLoggerOnlyWarns)
{
    (void)Log::DefaultLogger();
    CaptureTarget capture;
    // The default logger already owns logs.level.default, so this one's level cvar is a second
    // registration.
    Log::Logger second("default");
    EXPECT_EQ(capture.lines, std::vector<std::string> { "^3Warn: Cvar logs.level.default cannot be registered twice" });
}

TEST(CvarRegistry, DestroyedCvarLeavesItsRecordToBeAdopted)
{
    {
        Cvar::Cvar<int> shortLived("test.shortLived", "gone soon", 0, 1);
    }
    // The record has no proxy now, so the text is stored unparsed and waits for the successor,
    // which takes 4 over its default 1.
    Cvar::SetValue("test.shortLived", "4");
    Cvar::Cvar<int> successor("test.shortLived", "successor", 0, 1);
    EXPECT_EQ(successor.Get(), 4);
}

TEST(CvarTypes, ParseRules)
{
    // An empty optional means that the type must refuse the text.
    struct Case {
        const char* text;
        std::optional<bool> asBool;
        std::optional<int> asInt;
    };
    // 2147483648 is one past the largest int and is refused, while -2147483648 is the smallest and
    // fits. One plus sign may lead the digits, but no second sign may follow it.
    const Case kCases[] = {
        { "yes", true, std::nullopt }, { "disable", false, std::nullopt }, { "Yes", std::nullopt, std::nullopt },
        { "TRUE", std::nullopt, std::nullopt }, { "", std::nullopt, std::nullopt }, { "1", true, 1 },
        { "0", false, 0 }, { "2", std::nullopt, 2 }, { "1.5", std::nullopt, std::nullopt },
        { "2147483648", std::nullopt, std::nullopt }, { " 3", std::nullopt, std::nullopt },
        { "-2147483648", std::nullopt, -2147483648 }, { "+7", std::nullopt, 7 }, { "+-5", std::nullopt, std::nullopt },
        { "-", std::nullopt, std::nullopt }, { "+", std::nullopt, std::nullopt },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        bool b = false;
        EXPECT_EQ(Cvar::CvarTraits<bool>::Parse(c.text, b), c.asBool.has_value());
        if (c.asBool) {
            EXPECT_EQ(b, *c.asBool);
        }
        int i = 0;
        EXPECT_EQ(Cvar::CvarTraits<int>::Parse(c.text, i), c.asInt.has_value());
        if (c.asInt) {
            EXPECT_EQ(i, *c.asInt);
        }
    }
}
