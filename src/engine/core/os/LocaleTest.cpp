/*
 * Runs the locale selection against a fake setlocale, so the results do not depend on the locales
 * installed on the machine. A test fills a FakeLocales, points the global at it, makes the call
 * and then compares the returned name with the state the fake recorded. One test covers the
 * outcomes and their warnings, the other the order of the requests.
 */
#include "engine/core/os/Locale.h"

#include <clocale>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"

namespace {

// A stand-in for the system's setlocale: the locales it has, the one the environment names,
// and every name it was asked for.
struct FakeLocales {
    std::set<std::string> available;
    std::string environment;
    std::vector<std::string> asked;
    std::string current;
};

// SetLocaleFunction is a plain function pointer and can carry no state, so the fake finds its data
// here. It must be set before FakeSetLocale runs.
FakeLocales* fake = nullptr;

char* FakeSetLocale(int category, const char* name)
{
    EXPECT_EQ(category, LC_CTYPE);
    std::string requested = name;
    // Recorded before the empty name is replaced, so the log shows "" for the environment request.
    fake->asked.push_back(requested);
    if (requested.empty())
        requested = fake->environment;
    // "C" needs no entry in the set, just as the real setlocale has it everywhere.
    if (requested != "C" && !fake->available.contains(requested))
        return nullptr;
    // Kept in the struct so that the returned pointer stays valid after this call. A refused
    // request leaves it alone, as setlocale does.
    fake->current = requested;
    return fake->current.data();
}

TEST(Locale, Selection)
{
    const std::string kWarning = "^3Warn: Could not set locale to UTF-8, unicode characters may not display correctly";
    struct Case {
        std::string label;
        std::set<std::string> available;
        std::string environment;
        std::string selected;
        bool warns;
    };
    const Case cases[] = {
        { "C.UTF-8 first", { "C.UTF-8", "UTF-8", "en_US.UTF-8" }, "de_DE.UTF-8", "C.UTF-8", false },
        { "then UTF-8", { "UTF-8", "en_US.UTF-8" }, "", "UTF-8", false },
        { "then en_US.UTF-8", { "en_US.UTF-8" }, "", "en_US.UTF-8", false },
        { "environment already UTF-8", { "de_DE.UTF-8" }, "de_DE.UTF-8", "de_DE.UTF-8", false },
        { "German ISO-8859-1 becomes its UTF-8 form", { "de_DE.ISO-8859-1", "de_DE.UTF-8" }, "de_DE.ISO-8859-1",
            "de_DE.UTF-8", false },
        { "codeset after the last dot", { "x.y.latin1", "x.y.UTF-8" }, "x.y.latin1", "x.y.UTF-8", false },
        { "no UTF-8 form of the environment's", { "de_DE.ISO-8859-1" }, "de_DE.ISO-8859-1", "C", true },
        // The suffix test is case-sensitive: ".utf8" is renamed.
        { "lower-case utf8 renamed", { "fr_FR.utf8", "fr_FR.UTF-8" }, "fr_FR.utf8", "fr_FR.UTF-8", false },
        { "name without a dot kept", { "POSIXISH" }, "POSIXISH", "POSIXISH", false },
        { "environment refused", {}, "xx_XX", "C", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeLocales locales { c.available, c.environment, {}, "" };
        fake = &locales;
        CaptureTarget capture;
        EXPECT_EQ(Sys::SelectCharacterLocale(&FakeSetLocale), c.selected);
        // Catches a name that is returned without having been made active.
        EXPECT_EQ(locales.current, c.selected);
        EXPECT_EQ(capture.lines, c.warns ? std::vector<std::string> { kWarning } : std::vector<std::string> {});
        fake = nullptr;
    }
}

TEST(Locale, PreferredNamesAreTriedInOrder)
{
    FakeLocales locales { { "de_DE.ISO-8859-1", "de_DE.UTF-8" }, "de_DE.ISO-8859-1", {}, "" };
    fake = &locales;
    EXPECT_EQ(Sys::SelectCharacterLocale(&FakeSetLocale), "de_DE.UTF-8");
    EXPECT_EQ(locales.asked, (std::vector<std::string> { "C.UTF-8", "UTF-8", "en_US.UTF-8", "", "de_DE.UTF-8" }));
    fake = nullptr;
}

} // namespace
