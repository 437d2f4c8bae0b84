/*
 * Exercises the cvar registry through its own functions, the typed cvar templates and the legacy
 * Cvar_ functions, comparing values, flags, descriptions and logged lines. The tests share one
 * process-wide registry whose records outlive them, so they use separate cvar names and clear the
 * changed-flags mask before reading it. A set travels from the registry to the record, to the
 * typed object if one is attached, and to the legacy view; the tests check that these ends agree,
 * or differ in the way intended. CvarCapture collects the lines logged while it is in scope, so
 * the place where it is constructed decides which messages a test must account for.
 */
#include "engine/core/cvar/CvarRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/testing/CvarCapture.h"

// The second set differs from the first only in letter case, so it overwrites the same record, and
// a third spelling reads "2". An absent name reads as empty text, so GetValue alone cannot tell a
// missing cvar from an empty one.
TEST(CvarRegistry, NamesIgnoreCase)
{
    Cvar::SetValue("test.caseName", "1");
    Cvar::SetValue("TEST.CASENAME", "2");
    EXPECT_EQ(Cvar::GetValue("test.casename"), "2");
    EXPECT_EQ(Cvar::GetValue("test.unknownName"), "");
}

TEST(CvarRegistry, RefusesInvalidNamesAndSecondRegistration)
{
    CvarCapture capture;
    Cvar::SetValue("bad name", "1");
    EXPECT_EQ(Cvar::GetValue("bad name"), "");
    Cvar::Cvar<int> first("test.twice", "first", 0, 1);
    // The refused object still exists but is not attached to the record. The later set of "3"
    // therefore reaches the first object, while this one stays at its constructor default of 2.
    Cvar::Cvar<int> second("test.twice", "second", 0, 2);
    Cvar::SetValue("test.twice", "3");
    EXPECT_EQ(first.Get(), 3);
    EXPECT_EQ(second.Get(), 2);
    // The whole list is compared, so this also checks that the accepted set of "3" logs nothing.
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "Invalid cvar name 'bad name'", "^3Warn: Cvar test.twice cannot be registered twice" }));
}

TEST(CvarRegistry, TypedCvarAdoptsAnEarlierValue)
{
    Cvar::SetValue("test.adoptInt", "7");
    Cvar::CvarRecord record;
    ASSERT_TRUE(Cvar::FindCvar("test.adoptInt", record));
    // Equality rather than a bit test: a set on an unknown name must give the new record no flag
    // besides UserCreated.
    EXPECT_EQ(record.flags, Cvar::UserCreated);
    EXPECT_EQ(record.description, "\"7^*\"");

    Cvar::Cvar<int> cvar("test.adoptInt", "adopted", Cvar::Archive, 1);
    EXPECT_EQ(cvar.Get(), 7);
    ASSERT_TRUE(Cvar::FindCvar("test.adoptInt", record));
    // Adoption drops UserCreated and the owner's flags take its place. The value stays 7, while
    // the default becomes the owner's 1.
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
    CvarCapture capture;
    Cvar::Cvar<bool> readOnly("test.readOnly", "ro", Cvar::ReadOnly, false);
    Cvar::SetValue("test.readOnly", "on");
    EXPECT_FALSE(readOnly.Get());
    // The same text that SetValue refused is accepted here. No warning follows, because the cvar
    // really is read-only.
    Cvar::SetValueForce("test.readOnly", "on");
    EXPECT_TRUE(readOnly.Get());

    Cvar::Range<Cvar::Cvar<int>> range("test.range", "ranged", 0, 5, 1, 1000000);
    // "0" parses as an int but lies below the minimum of 1, so the range check refuses it and the
    // typed value stays 5. A refusal through the registry is logged, unlike the one through Set
    // below.
    Cvar::SetValue("test.range", "0");
    EXPECT_EQ(range.Get(), 5);
    EXPECT_EQ(range.Describe(), "int - ranged - between 1 and 1000000");
    range.Set(2000000); // refused by the range: dropped without a word
    EXPECT_EQ(range.Get(), 5);
    // Set goes through the registry, so the stored text must follow the typed value and read "9".
    range.Set(9);
    EXPECT_EQ(range.Get(), 9);
    EXPECT_EQ(Cvar::GetValue("test.range"), "9");

    EXPECT_EQ(capture.lines, (std::vector<std::string> {
        "test.readOnly is read only.",
        "Value '0^*' is not valid for cvar test.range: 0 is not between 1 and 1000000",
    }));
}

// The first call makes sure the default logger exists and owns logs.level.default before the
// capture starts. A second logger of that name collides on its level cvar, which must cost one
// warning and not an exception or an exit.
TEST(CvarRegistry, SecondDefaultLoggerOnlyWarns)
{
    (void)Log::DefaultLogger();
    CvarCapture capture;
    Log::Logger second("default");
    EXPECT_EQ(capture.lines, std::vector<std::string> { "^3Warn: Cvar logs.level.default cannot be registered twice" });
}

TEST(CvarRegistry, DestroyedCvarLeavesItsRecordToBeAdopted)
{
    {
        // The inner scope destroys the typed object before the next set. If the record kept its
        // proxy pointer, that set would call a dead object, and the successor would be refused as
        // a second registration. Reading 4 instead of the default 1 shows that it adopted the
        // record.
        Cvar::Cvar<int> shortLived("test.shortLived", "gone soon", 0, 1);
    }
    Cvar::SetValue("test.shortLived", "4");
    Cvar::Cvar<int> successor("test.shortLived", "successor", 0, 1);
    EXPECT_EQ(successor.Get(), 4);
}

// An empty optional means that Parse must return false; the output is compared only where a value
// is expected.
TEST(CvarTypes, ParseRules)
{
    struct Case {
        const char* text;
        std::optional<bool> asBool;
        std::optional<int> asInt;
    };
    // Bool takes lower-case words and the digits 0 and 1, so "Yes", "TRUE" and "2" fail. Int must
    // use up the whole text with at most one sign: "1.5", " 3" and "+-5" fail. The limits are
    // exact: 2147483648 is one above the largest 32-bit int and is refused, while -2147483648 is
    // the smallest and is accepted.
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

namespace {

// Throws rather than returning null, so a missing record fails the running test instead of being
// dereferenced. The reference stays usable after later insertions because records do not move.
const Cvar::CvarRecord& Record(std::string_view name)
{
    const Cvar::CvarRecord* record = Cvar::FindCvar(name);
    if (!record)
        throw std::runtime_error("no cvar " + std::string(name));
    return *record;
}

// Cheats are on in every test; a test that switches them off gets them back.
class CheatsGuard {
public:
    // Being a destructor, it also runs when a failed ASSERT leaves the test early. The tests
    // declare the guard first, so it is destroyed last, after their typed cvars have gone.
    ~CheatsGuard() { Cvar_Set("sv_cheats", "1"); }
};

} // namespace

TEST(CvarRegistry, SetBeforeRegistrationIsAdoptedUnderTheFirstName)
{
    Cvar::SetValue("test.foo", "1");
    EXPECT_EQ(Record("test.foo").flags, Cvar::UserCreated);
    EXPECT_EQ(Record("test.foo").description, "\"1^*\"");
    // The cvar is also listed in the command map under its name. That entry repeats the record's
    // description and gains the "cvar - " prefix once an owner has adopted the record.
    EXPECT_EQ(Cmd::GetCommandMap().find("test.foo")->second.description, "\"1^*\"");

    Cvar::Cvar<int> foo("test.foo", "an adopted int", 0, 5);
    EXPECT_EQ(foo.Get(), 1);
    EXPECT_EQ(Record("test.foo").flags & Cvar::UserCreated, 0u);
    EXPECT_EQ(Record("test.foo").description, "\"1^*\" - int - an adopted int");
    EXPECT_EQ(Cmd::GetCommandMap().find("test.foo")->second.description, "cvar - \"1^*\" - int - an adopted int");

    Cvar::SetValue("TEST.FOO", "2");
    EXPECT_EQ(foo.Get(), 2);
    EXPECT_EQ(Record("TEST.FOO").name, "test.foo");
    // The lookup uses yet another spelling, but the key found is still the first one used.
    EXPECT_EQ(Cvar::GetCvarMap().find("Test.Foo")->first, "test.foo");
}

TEST(CvarRegistry, ReadOnlyOwnerTakesItsDefaultAndCheatOwnerTooWhileCheatsAreOff)
{
    CheatsGuard guard;
    Cvar::SetValue("test.roAdopt", "5");
    // A value set early must not get round the read-only flag: the owner starts from its default
    // of 1, and the record's text is rewritten from "5" to match.
    Cvar::Cvar<int> readOnly("test.roAdopt", "ro", Cvar::ReadOnly, 1);
    EXPECT_EQ(readOnly.Get(), 1);
    EXPECT_EQ(Cvar::GetValue("test.roAdopt"), "1");

    Cvar::SetValue("test.cheatAdopt", "5");
    // The order matters: the value is set first, then cheats go off, then the owner registers. The
    // adopted "5" would count as a cheat change at that moment, so the default of 2 wins.
    Cvar_Set("sv_cheats", "0");
    Cvar::Cvar<int> cheat("test.cheatAdopt", "cheat", Cvar::Cheat, 2);
    EXPECT_EQ(cheat.Get(), 2);
    EXPECT_EQ(Cvar::GetValue("test.cheatAdopt"), "2");
}

TEST(CvarRegistry, DefaultRefusedOnAdoptionKeepsTheRecordText)
{
    CvarCapture capture;
    Cvar::SetValue("test.badDefault", "abc");
    // Both candidates fail: "abc" is not an int and the default 0 lies outside 1 to 5. The typed
    // value is then 0 while the record still says "abc", so the two disagree until a valid set
    // arrives.
    Cvar::Range<Cvar::Cvar<int>> ranged("test.badDefault", "r", 0, 0, 1, 5);
    EXPECT_EQ(ranged.Get(), 0);
    EXPECT_EQ(Cvar::GetValue("test.badDefault"), "abc");
    // Just the refused default is reported; the refusal of the adopted text is silent.
    EXPECT_EQ(capture.lines, (std::vector<std::string> {
        "Default value '0' is not correct for cvar 'test.badDefault': 0 is not between 1 and 5" }));
}

TEST(CvarRegistry, PermissionMessages)
{
    CheatsGuard guard;
    Cvar::Cvar<int> readOnly("test.perm.readOnly", "", Cvar::ReadOnly, 1);
    Cvar::Cvar<int> initOnly("test.perm.initOnly", "", Cvar::InitOnly, 1);
    Cvar::Cvar<int> cheat("test.perm.cheat", "", Cvar::Cheat, 1);
    Cvar::Cvar<int> plain("test.perm.plain", "", 0, 1);
    // Switched off after registration, so the cheat cvar is already in place when the sets are
    // refused.
    Cvar_Set("sv_cheats", "0");
    ASSERT_FALSE(Cvar::CheatsAllowed());

    struct Case {
        const char* name;
        // SetValue and SetValueForce have the same signature, so one table can run both.
        void (*set)(std::string_view, std::string);
        std::vector<std::string> messages;
        int after;
    };
    const Case kCases[] = {
        { "test.perm.readOnly", Cvar::SetValue, { "test.perm.readOnly is read only." }, 1 },
        { "test.perm.initOnly", Cvar::SetValue, { "test.perm.initOnly can only be set at program initalization." }, 1 },
        { "test.perm.cheat", Cvar::SetValue, { "test.perm.cheat is cheat-protected." }, 1 },
        { "test.perm.readOnly", Cvar::SetValueForce, {}, 9 },
        { "test.perm.initOnly", Cvar::SetValueForce, {}, 9 },
        { "test.perm.plain", Cvar::SetValueForce, { "SetValueForce called on non-ROM cvar 'test.perm.plain'" }, 9 },
        // A forced set still respects the cheat switch, and warns first.
        { "test.perm.cheat", Cvar::SetValueForce,
            { "SetValueForce called on non-ROM cvar 'test.perm.cheat'", "test.perm.cheat is cheat-protected." }, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The legacy set passes the read-only and init-only checks, so it can put those cvars back
        // to 1 between cases. The cheat cvar refuses it but is still at 1. The capture starts
        // afterwards, so messages from this reset are not counted.
        Cvar_Set(c.name, "1");
        CvarCapture capture;
        c.set(c.name, "9");
        EXPECT_EQ(capture.lines, c.messages);
        EXPECT_EQ(Cvar::GetValue(c.name), std::to_string(c.after));
    }

    // The legacy set changes read-only and init-only cvars without a word, not cheat ones.
    CvarCapture capture;
    Cvar_Set("test.perm.readOnly", "7");
    Cvar_Set("test.perm.initOnly", "7");
    EXPECT_TRUE(capture.lines.empty());
    EXPECT_EQ(readOnly.Get(), 7);
    EXPECT_EQ(initOnly.Get(), 7);
    // Cheats are still off here, and the legacy set respects that: the typed value stays at 1.
    Cvar_Set("test.perm.cheat", "7");
    EXPECT_EQ(cheat.Get(), 1);
}

TEST(CvarRegistry, CheatsOffResetsChangedCheatCvarsOnly)
{
    CheatsGuard guard;
    int calls = 0;
    Cvar::Callback<Cvar::Cvar<bool>> changedTyped("test.cheats.typed", "", Cvar::Cheat, false, [&](bool) { ++calls; });
    Cvar::Cvar<int> unchanged("test.cheats.unchanged", "", Cvar::Cheat, 3);
    // A cvar registered the legacy way has no typed object. It is included to show that the cheat
    // reset works on records, with or without a proxy.
    LegacyCvar* legacy = Cvar_Get("test.cheats.legacy", "4", Cvar::Cheat);
    Cvar::Cvar<int> notCheat("test.cheats.notCheat", "", 0, 0);
    Cvar::SetValue("test.cheats.typed", "on");
    Cvar::SetValue("test.cheats.legacy", "5");
    Cvar::SetValue("test.cheats.notCheat", "6");
    ASSERT_TRUE(changedTyped.Get());
    ASSERT_STREQ(legacy->text, "5");
    // Calls made during set-up are discarded, so the count below covers the cheat reset alone.
    calls = 0;

    Cvar::SetValueForce("sv_cheats", "off");
    EXPECT_FALSE(Cvar::CheatsAllowed());
    EXPECT_FALSE(changedTyped.Get());
    // Exactly one call: the reset offers the default to the typed object once, and the callback
    // hears of it like any other accepted value.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Record("test.cheats.typed").description, "\"off^*\" - bool - ");
    EXPECT_STREQ(legacy->text, "4");
    EXPECT_EQ(unchanged.Get(), 3);
    EXPECT_EQ(notCheat.Get(), 6);

    Cvar::SetValueForce("sv_cheats", "on");
    Cvar::SetValue("test.cheats.typed", "on");
    EXPECT_TRUE(changedTyped.Get());
}

TEST(CvarRegistry, ArchiveMarksEvenARefusedSetButTouchesNoChangedFlags)
{
    Cvar::Cvar<int> archived("test.archived", "", Cvar::Archive, 1);
    // Clears every bit, since earlier tests may have left some in the shared mask.
    Cvar::ClearChangedFlags(~0u);
    // "abc" is refused by the int, yet the attempt still marks the record UserArchive because the
    // cvar carries Archive. The text did not change, so the mask stays empty.
    Cvar::SetValue("test.archived", "abc");
    EXPECT_TRUE(Record("test.archived").flags & Cvar::UserArchive);
    EXPECT_EQ(Cvar::ChangedFlags(), 0u);

    // An accepted change of the text reports the legacy flags, among them Archive.
    Cvar::SetValue("test.archived", "2");
    // The record carries UserArchive as well by now, but an accepted change reports just the
    // legacy flags, so the mask equals Archive alone.
    EXPECT_EQ(Cvar::ChangedFlags(), static_cast<uint32_t>(Cvar::Archive));
}

TEST(CvarRegistry, FlagsOfTemporaryCvarsAndChangedMask)
{
    CvarCapture capture;
    Cvar::Cvar<int> temporary("test.flags.temporary", "", Cvar::Temporary, 1);
    Cvar::ClearChangedFlags(~0u);
    // The two archive bits are dropped with a warning and UserInfo is still added. The result is
    // true because it reports that the cvar exists, not that every bit was taken.
    EXPECT_TRUE(Cvar::AddFlags("test.flags.temporary", Cvar::UserArchive | Cvar::Archive | Cvar::UserInfo));
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "Cvar 'test.flags.temporary' is temporary and will not be archived" }));
    EXPECT_EQ(Record("test.flags.temporary").flags, Cvar::Temporary | Cvar::UserInfo);
    EXPECT_EQ(Cvar::ChangedFlags(), static_cast<uint32_t>(Cvar::UserInfo));

    // The record never had ServerInfo, but the mask gains whatever bits the caller named: 0x2 and
    // 0x4 give 0x6. Clearing 0x2 below leaves 0x4.
    EXPECT_TRUE(Cvar::ClearFlags("test.flags.temporary", Cvar::UserInfo | Cvar::ServerInfo));
    EXPECT_EQ(Record("test.flags.temporary").flags, Cvar::Temporary);
    EXPECT_EQ(Cvar::ChangedFlags(), static_cast<uint32_t>(Cvar::UserInfo | Cvar::ServerInfo));
    Cvar::ClearChangedFlags(Cvar::UserInfo);
    EXPECT_EQ(Cvar::ChangedFlags(), static_cast<uint32_t>(Cvar::ServerInfo));

    EXPECT_FALSE(Cvar::AddFlags("test.flags.absent", Cvar::UserInfo));
    EXPECT_FALSE(Cvar::ClearFlags("test.flags.absent", Cvar::UserInfo));
}

TEST(CvarRegistry, TypedLatchHoldsTheChangeUntilTheNextLatch)
{
    std::vector<int> seen;
    // Records each accepted value in order, which makes the trial and rollback of a latched change
    // visible.
    struct Latched : Cvar::Cvar<int> {
        Latched(std::vector<int>& seen)
            : Cvar::Cvar<int>(DeferRegistration {}, "test.latched", "needs restart", 0, 1)
            , seen(seen)
        {
            // Registration is deferred to this constructor because a virtual call made while the
            // base is being constructed would not reach this class's OnValueChanged.
            Register(Describe());
        }
        ::Cvar::ChangeResult OnValueChanged(const std::string& text) override
        {
            ::Cvar::ChangeResult result = ::Cvar::Cvar<int>::OnValueChanged(text);
            if (result.accepted)
                seen.push_back(Get());
            return result;
        }
        std::vector<int>& seen;
    } latched(seen);
    // Nothing is pending yet, so this first call just sets the Latched flag and leaves the value
    // at 1.
    Cvar::Latch(latched);
    EXPECT_TRUE(Record("test.latched").flags & Cvar::Latched);

    CvarCapture capture;
    Cvar::SetValue("test.latched", "2");
    EXPECT_EQ(latched.Get(), 1);
    EXPECT_EQ(Cvar::GetValue("test.latched"), "1");
    EXPECT_EQ(Record("test.latched").latchedValue, "2");
    EXPECT_EQ(Record("test.latched").description, "\"1^*\" - int - needs restart - latched value \"2^*\"");
    // These are the only entries, so neither the registration nor the first Latch delivered an
    // accepted value to the object.
    EXPECT_EQ(seen, (std::vector<int> { 2, 1 })); // the new value is tried, then the old one put back
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "The change to test.latched will take effect after restart." }));

    // A later change replaces the pending value; there is no queue, so "2" is forgotten.
    Cvar::SetValue("test.latched", "3");
    EXPECT_EQ(Record("test.latched").latchedValue, "3");
    capture.lines.clear();
    Cvar::SetValue("test.latched", "1"); // back to the value in force: the pending one goes, silently
    EXPECT_FALSE(Record("test.latched").latchedValue);
    EXPECT_TRUE(capture.lines.empty());

    Cvar::SetValue("test.latched", "4");
    // The second call takes the pending "4" into force, empties latchedValue and removes the
    // latched part of the description.
    Cvar::Latch(latched);
    EXPECT_EQ(latched.Get(), 4);
    EXPECT_EQ(Cvar::GetValue("test.latched"), "4");
    EXPECT_FALSE(Record("test.latched").latchedValue);
    EXPECT_EQ(Record("test.latched").description, "\"4^*\" - int - needs restart");
}

// The deferred constructor never calls Register, so the name has no record. EXPECT_EXIT runs the
// call in a child process, which lets the fatal error end that process with code 1 while the test
// run continues.
TEST(CvarRegistryDeathTest, LatchOfAnUnregisteredCvarIsFatal)
{
    struct Unregistered : Cvar::Cvar<int> {
        Unregistered()
            : Cvar::Cvar<int>(DeferRegistration {}, "test.neverRegistered", "", 0, 1)
        {
        }
    } unregistered;
    EXPECT_EXIT(Cvar::Latch(unregistered), testing::ExitedWithCode(1), "cvar test.neverRegistered not registered");
}

TEST(CvarLegacy, LatchWaitsForTheNextRegistration)
{
    CvarCapture capture;
    LegacyCvar* view = Cvar_Get("test.legacyLatch", "1", Cvar::LegacyLatch);
    ASSERT_STREQ(view->text, "1");
    // The legacy latch keeps "1" in force and shows the waiting text in latchedText, so older code
    // can read both through the same view.
    Cvar_Set("test.legacyLatch", "2");
    EXPECT_STREQ(view->text, "1");
    EXPECT_STREQ(view->latchedText, "2");
    EXPECT_TRUE(view->modified);
    EXPECT_EQ(view->intValue, 1);
    EXPECT_EQ(Record("test.legacyLatch").description, "\"1^*\" - latched value \"2^*\"");
    EXPECT_EQ(capture.lines, (std::vector<std::string> { "The change to test.legacyLatch will take effect after restart." }));

    // Registering again applies the pending "2"; the default "1" passed here does not override it.
    // The same view must come back, since callers keep the pointer.
    EXPECT_EQ(Cvar_Get("test.legacyLatch", "1", 0), view);
    EXPECT_STREQ(view->text, "2");
    EXPECT_EQ(view->latchedText, nullptr);
    EXPECT_EQ(view->intValue, 2);
    EXPECT_EQ(Record("test.legacyLatch").description, "\"2^*\"");
}

TEST(CvarLegacy, ViewFollowsEveryChangeOfTheText)
{
    LegacyCvar* view = Cvar_Get("test.legacyCase", "abc", Cvar::UserInfo);
    EXPECT_STREQ(view->name, "test.legacyCase");
    EXPECT_STREQ(view->resetText, "abc");
    // The reader, not the registry, clears this flag, so it is lowered by hand to make the next
    // change observable.
    view->modified = false;
    Cvar::ClearChangedFlags(~0u);

    // Older code must see a change of letter case: it keeps what it last read.
    Cvar_Set("test.legacyCase", "ABC");
    EXPECT_STREQ(view->text, "ABC");
    EXPECT_TRUE(view->modified);
    EXPECT_EQ(Cvar::ChangedFlags(), static_cast<uint32_t>(Cvar::UserInfo));

    view->modified = false;
    // Setting an identical text is not a change, so the flag stays down.
    Cvar_Set("test.legacyCase", "ABC");
    EXPECT_FALSE(view->modified);

    Cvar_Set("test.legacyCase", "2.75");
    EXPECT_FLOAT_EQ(view->floatValue, 2.75f);
    // The integer view drops the fraction: 2.75 reads as 2, while floatValue keeps it.
    EXPECT_EQ(view->intValue, 2);
    EXPECT_EQ(Cvar_VariableValue("test.legacyCase"), 2.75f);
    EXPECT_STREQ(Cvar_VariableString("test.legacyCase"), "2.75");
    EXPECT_STREQ(Cvar_VariableString("test.legacyAbsent"), "");
    EXPECT_EQ(Cvar_VariableValue("test.legacyAbsent"), 0.0f);
    EXPECT_EQ(Cvar_FindVar("test.legacyAbsent"), nullptr);

    Cvar_Set("test.legacyCase", "1e300"); // beyond float: reads as infinite, not undefined
    EXPECT_TRUE(std::isinf(view->floatValue));

    Cvar_Set("test.legacyCase", nullptr); // a null value resets
    EXPECT_STREQ(view->text, "abc");
    Cvar_Set("test.legacyCase", "x");
    Cvar_Reset("test.legacyCase");
    EXPECT_STREQ(view->text, "abc");
}

TEST(CvarLegacy, SetValueText)
{
    struct Case {
        float value;
        const char* text;
    };
    // A whole number is written without a fraction and other values with six decimals. 1e20 is
    // whole but far beyond the int range, so it takes the decimal form, whose digits are those of
    // the nearest float.
    const Case kCases[] = {
        { 3.0f, "3" }, { 2.5f, "2.500000" }, { -4.0f, "-4" }, { 0.0f, "0" }, { 1e20f, "100000002004087734272.000000" },
    };
    Cvar_Get("test.setValue", "0", 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        Cvar_SetValue("test.setValue", c.value);
        EXPECT_EQ(Cvar::GetValue("test.setValue"), c.text);
    }
}

TEST(CvarLegacy, CheckRangeCorrectsWithWarnings)
{
    LegacyCvar* view = Cvar_Get("test.checkRange", "1.5", 0);
    CvarCapture capture;
    // One call can warn twice. 1.5 is not integral and becomes 1, which is below 2, so the value
    // ends at the minimum. The corrected text keeps six decimals although the number is whole.
    Cvar_CheckRange(view, 2, 10, true);
    EXPECT_STREQ(view->text, "2.000000");
    Cvar_Set("test.checkRange", "11");
    Cvar_CheckRange(view, 2, 10, false);
    EXPECT_STREQ(view->text, "10.000000");
    // "10.000000" is integral and equal to the upper bound, which is inclusive, so no fourth
    // warning appears.
    Cvar_CheckRange(view, 2, 10, true);
    EXPECT_EQ(capture.lines, (std::vector<std::string> {
        "^3Warn: cvar 'test.checkRange' must be integral (1.500000)",
        "^3Warn: cvar 'test.checkRange' out of range (1 < 2)",
        "^3Warn: cvar 'test.checkRange' out of range (11 > 10)",
    }));
}

TEST(CvarLegacy, RegistrationOfATypedNameLeavesTheTypedObjectBehind)
{
    Cvar::Cvar<int> typed("test.legacyOverTyped", "", 0, 1);
    // The legacy registration takes the record away from its typed object. Later sets reach the
    // record and the view, while the typed value stays at 1.
    LegacyCvar* view = Cvar_Get("test.legacyOverTyped", "1", 0);
    EXPECT_EQ(Record("test.legacyOverTyped").proxy, nullptr);
    Cvar_Set("test.legacyOverTyped", "5");
    EXPECT_EQ(typed.Get(), 1);
    EXPECT_STREQ(view->text, "5");
}

TEST(CvarLegacy, ViewsStayPutWhileTheRegistryGrows)
{
    LegacyCvar* first = Cvar_Get("test.stable.first", "first", 0);
    Cvar::Cvar<std::string> typed("test.stable.typed", "", 0, "typed");
    LegacyCvar* typedView = Cvar_FindVar("test.stable.typed");
    std::vector<LegacyCvar*> views;
    // Ten thousand insertions make the hash table grow repeatedly. The map holds pointers to the
    // records, so rehashing moves those pointers and not the records or their views.
    for (int i = 0; i < 10000; ++i)
        views.push_back(Cvar_Get(("test.stable.n" + std::to_string(i)).c_str(), std::to_string(i).c_str(), 0));
    EXPECT_STREQ(first->text, "first");
    EXPECT_STREQ(typedView->text, "typed");
    EXPECT_EQ(Cvar_FindVar("TEST.STABLE.FIRST"), first);
    // Steps of 997 sample eleven views spread from 0 to 9970.
    for (int i = 0; i < 10000; i += 997) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cvar_FindVar(("test.stable.n" + std::to_string(i)).c_str()), views[i]);
        EXPECT_EQ(views[i]->intValue, i);
    }
    // An old view must still be connected to its record, not merely readable, so a change made now
    // has to show through it.
    Cvar_Set("test.stable.first", "changed");
    EXPECT_STREQ(first->text, "changed");
}

TEST(CvarRegistry, InfoStrings)
{
    Cvar::Cvar<std::string> user("test.info.user", "", Cvar::UserInfo, "bob");
    Cvar_Get("test.info.server", "7", Cvar::ServerInfo);
    // Copied into a string at once, because the next InfoString call may overwrite the buffer.
    std::string userInfo = Cvar::InfoString(Cvar::UserInfo, Cvar::InfoSize::Normal);
    // Entries are a backslash, the name, a backslash and the value. The test searches for its own
    // entry since other cvars may share the bit and the order follows the hash table.
    EXPECT_NE(userInfo.find("\\test.info.user\\bob"), std::string::npos) << userInfo;
    EXPECT_EQ(userInfo.find("test.info.server"), std::string::npos) << userInfo;
    std::string serverInfo = Cvar::InfoString(Cvar::ServerInfo, Cvar::InfoSize::Big);
    EXPECT_NE(serverInfo.find("\\test.info.server\\7"), std::string::npos) << serverInfo;
    EXPECT_STREQ(Cvar::InfoString(0x400, Cvar::InfoSize::Normal), ""); // a bit no record carries
}

TEST(CvarRegistry, UnregisterLeavesTheRecordToBeAdopted)
{
    Cvar::Cvar<int> owner("test.unregistered", "", 0, 1);
    Cvar::Unregister("test.unregistered");
    EXPECT_EQ(Record("test.unregistered").proxy, nullptr);
    EXPECT_TRUE(Record("test.unregistered").flags & Cvar::UserCreated);
    Cvar::SetValue("test.unregistered", "3");
    // The object outlives its registration and simply stops hearing changes: the record moves on
    // to "3" while the object stays at 1.
    EXPECT_EQ(owner.Get(), 1);
}

TEST(CvarSecrets, NamesThatHoldSecrets)
{
    struct Case {
        const char* name;
        bool secret;
    };
    // The match works anywhere in the name and in any letter case, while "passwor", one letter
    // short, must not match. None of these names has to be registered first.
    const Case kCases[] = {
        { "rcon.server.password", true }, { "rcon.client.password", true }, { "sv_privatePassword", true },
        { "net_socksPassword", true }, { "PASSWORD", true }, { "my.PassWord.x", true }, { "passwor", false },
        { "name", false }, { "", false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cvar::IsSecret(c.name), c.secret);
    }
}

TEST(CvarSecrets, RefusalsNeverShowTheValue)
{
    Cvar::Cvar<int> secret("test.somePassword", "", 0, 1);
    CvarCapture capture;
    Cvar::SetValue("test.somePassword", "hunter2");
    // Creates the record before any owner exists, so the ranged cvar below must refuse both this
    // text and its own default 0, which is outside 1 to 5.
    Cvar::SetValue("test.otherPassword", "abc");
    Cvar::Range<Cvar::Cvar<int>> adopted("test.otherPassword", "", 0, 0, 1, 5);
    // The reason is masked along with the value because a reason can quote the text, as the range
    // refusal does. Even a default is hidden.
    EXPECT_EQ(capture.lines, (std::vector<std::string> {
        "Value '********^*' is not valid for cvar test.somePassword: ********",
        "Default value '********' is not correct for cvar 'test.otherPassword': ********",
    }));
    EXPECT_TRUE(Record("test.somePassword").secret);
    Cvar::SetValue("test.plainName", "x");
    EXPECT_FALSE(Record("test.plainName").secret);
}

TEST(CvarRegistry, LatchedChangeAfterARefusedAdoptionKeepsTheDefault)
{
    // The record keeps the text its owner refused; a latched change must not end the
    // process when that text is offered back.
    Cvar::SetValue("test.latchedRefused", "abc");
    Cvar::Cvar<int> latched("test.latchedRefused", "", 0, 3);
    Cvar::Latch(latched);
    CvarCapture capture;
    // The new "5" is tried and accepted, but putting back the record's "abc" is refused. The typed
    // value must then return to its default of 3 rather than stay at 5, which waits for the next
    // Latch.
    Cvar::SetValue("test.latchedRefused", "5");
    EXPECT_EQ(latched.Get(), 3);
    EXPECT_EQ(Record("test.latchedRefused").latchedValue, "5");
    Cvar::Latch(latched);
    EXPECT_EQ(latched.Get(), 5);
}
