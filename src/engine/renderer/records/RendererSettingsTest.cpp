/*
 * Checks the renderer's settings against a written table and against the running cvar system.
 * TableRows cuts the table into rows of cells; the first two tests compare the typed cvars and the
 * registration steps with it, the steps in strict order. The other two treat each
 * R_RegisterSettings call as a renderer start and look at what becomes of values set between
 * starts. Cvars are shared by the whole process, so these two put the defaults back before they
 * end.
 */
#include "engine/renderer/records/RendererSettings.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/records/detail/SettingSteps.h"

namespace {

using Renderer::detail::SettingStep;
using Renderer::detail::StepKind;

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> cells;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, separator))
        cells.push_back(cell);
    // getline yields no cell after a closing separator, so it is added here: "a|b|" gives three
    // cells, the last one empty. An empty line gives none.
    if (!line.empty() && line.back() == separator)
        cells.emplace_back();
    return cells;
}

// The rows of the settings table, each split into its cells; comment lines are left out.
std::vector<std::vector<std::string>> TableRows()
{
    std::ifstream in(VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/RendererSettings.txt");
    // ASSERT cannot be used in a function that returns a value. With the file missing no rows come
    // back, and the row counts in the tests fail too.
    EXPECT_TRUE(in) << "the settings table is missing";
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() != '#')
            rows.push_back(Split(line, '|'));
    }
    return rows;
}

uint32_t FlagsOf(const std::string& cell)
{
    uint32_t flags = 0;
    for (std::string flag : Split(cell, ',')) {
        // Takes off the space after a comma, so "archive, latch" gives both flags.
        flag.erase(0, flag.find_first_not_of(' '));
        if (flag == "archive")
            flags |= Cvar::Archive;
        else if (flag == "latch")
            flags |= Cvar::LegacyLatch;
        else if (flag == "cheat")
            flags |= Cvar::Cheat;
        else if (flag == "temporary")
            flags |= Cvar::Temporary;
        else if (flag == "read-only")
            flags |= Cvar::ReadOnly;
        else
            EXPECT_EQ(flag, "-") << "unknown flag in the table";
    }
    return flags;
}

// Limits the comparison to flags the table can name; a record may carry others.
constexpr uint32_t kTableFlags = Cvar::Archive | Cvar::LegacyLatch | Cvar::Cheat | Cvar::Temporary | Cvar::ReadOnly;

// The typed cvar's description as the registry keeps it: its type, its text, its range.
std::string TypedDescription(const std::string& type, const std::string& range, const std::string& text)
{
    // Keeps the type up to its first comma. The range is cut at its first and last space, so "0 to
    // 3" becomes "between 0 and 3".
    std::string description = type.substr(0, type.find(',')) + " - " + text;
    if (range != "-")
        description += " - between " + range.substr(0, range.find(' ')) + " and " + range.substr(range.rfind(' ') + 1);
    return description;
}

TEST(RendererSettings, TypedSettingsExistFromProgramStartAsTheTableSays)
{
    int typed = 0;
    for (const auto& row : TableRows()) {
        if (row[0] != "typed")
            continue;
        // Stops on a short row before the cells up to index 6 are read.
        ASSERT_EQ(row.size(), 7u);
        SCOPED_TRACE(row[1]);
        ++typed;
        Cvar::CvarRecord record;
        ASSERT_TRUE(Cvar::FindCvar(row[1], record));
        EXPECT_NE(record.proxy, nullptr);
        EXPECT_EQ(record.defaultValue, row[3]);
        EXPECT_EQ(record.flags & kTableFlags, FlagsOf(row[5]));
        // A text cvar's description starts with its value.
        std::string description = TypedDescription(row[2], row[4], row[6]);
        EXPECT_TRUE(record.description.ends_with(description)) << record.description << "\n" << description;
    }
    // Without the count, an empty table would pass.
    EXPECT_EQ(typed, 27);
}

TEST(RendererSettings, RegistrationFollowsTheTableInOrderWithItsLatchPoints)
{
    R_RegisterSettings();
    std::span<const SettingStep> steps = Renderer::detail::SettingSteps();
    // Moves on with each row that is not typed, so a missing, extra or swapped step shows up at
    // its row.
    size_t next = 0;
    int legacy = 0;
    for (const auto& row : TableRows()) {
        if (row[0] == "typed")
            continue;
        SCOPED_TRACE(row[0] + " " + row[1]);
        ASSERT_LT(next, steps.size()) << "the registration ends early";
        const SettingStep& step = steps[next++];
        EXPECT_EQ(step.name, row[1]);
        if (row[0] == "latch") {
            EXPECT_EQ(step.kind, StepKind::Latch);
            Cvar::CvarRecord record;
            ASSERT_TRUE(Cvar::FindCvar(row[1], record));
            EXPECT_TRUE(record.flags & Cvar::Latched);
            continue;
        }
        if (row[0] == "copy") {
            EXPECT_EQ(step.kind, row[1] == "shadowMapSize" ? StepKind::CopyShadowSizes : StepKind::CopySunShadowSizes);
            continue;
        }
        ASSERT_EQ(row[0], "legacy");
        ASSERT_EQ(row.size(), 5u);
        ++legacy;
        EXPECT_EQ(step.kind, StepKind::Register);
        Cvar::CvarRecord record;
        ASSERT_TRUE(Cvar::FindCvar(row[1], record));
        EXPECT_EQ(record.proxy, nullptr);
        EXPECT_EQ(record.defaultValue, row[2]);
        EXPECT_EQ(record.flags & kTableFlags, FlagsOf(row[3]));
        // The range as the registration checks it: "min to max", maybe ", integral".
        EXPECT_EQ(step.checked, row[4] != "-");
        if (step.checked) {
            // "32 to 2048, integral" splits into four parts; the third is "2048,", and stof stops
            // at the comma.
            std::vector<std::string> range = Split(row[4], ' ');
            EXPECT_FLOAT_EQ(step.min, std::stof(range[0]));
            EXPECT_FLOAT_EQ(step.max, std::stof(range[2]));
            EXPECT_EQ(step.integral, row[4].find("integral") != std::string::npos);
        }
    }
    // The loop ends with the table, so leftover steps are noticed only here.
    EXPECT_EQ(next, steps.size()) << "the registration has steps the table lacks";
    EXPECT_EQ(legacy, 140);
}

// What a start makes of values set before it, read back through the cvar system.
TEST(RendererSettings, RangeChecksAtStartCorrectTheValuesSetBefore)
{
    // This first start registers the cvars with their flags, so the changes below count as made
    // between two starts.
    R_RegisterSettings();
    Cvar_Set("r_maxpolyverts", "2500.5");
    // 256 is below this cvar's minimum of 512, but within the range of ultra, whose minimum is 32.
    Cvar_Set("r_shadowMapSizeSunVeryHigh", "256");
    Cvar_Set("r_shadowMapSizeSunUltra", "256");
    Cvar_Set("r_forceAmbient", "0.5");
    Cvar_Set("r_shadowMapSizeHigh", "4096");

    CvarCapture capture;
    R_RegisterSettings();
    std::string log = capture.Text();
    // 2500.5 fails twice: it is cut to 2500, which is then below 3000. The second message already
    // shows the cut value, so the order matters.
    size_t integral = log.find("cvar 'r_maxpolyverts' must be integral (2500.500000)");
    size_t range = log.find("cvar 'r_maxpolyverts' out of range (2500 < 3000)");
    EXPECT_NE(integral, std::string::npos) << log;
    EXPECT_NE(range, std::string::npos) << log;
    EXPECT_LT(integral, range) << log;
    EXPECT_EQ(Cvar_FindVar("r_maxpolyverts")->intValue, 3000);
    EXPECT_FLOAT_EQ(Cvar_FindVar("r_maxpolyverts")->floatValue, 3000.0f);
    EXPECT_EQ(Cvar_FindVar("r_shadowMapSizeSunVeryHigh")->intValue, 512);
    EXPECT_EQ(Cvar_FindVar("r_shadowMapSizeSunUltra")->intValue, 256);
    EXPECT_FLOAT_EQ(Cvar_FindVar("r_forceAmbient")->floatValue, 0.3f);

    const ShadowMapSizes& sizes = R_ShadowMapSizes();
    // 4096 came down to 2048 at index 2. In the sun sizes, 256 stays at index 0 and is raised to
    // 512 at index 1.
    EXPECT_EQ(sizes.shadowMapSize, (std::array<int, kShadowMapSizes> { 1024, 512, 2048, 128, 64 }));
    EXPECT_EQ(sizes.sunShadowMapSize, (std::array<int, kShadowMapSizes> { 256, 512, 1024, 1024, 1024 }));

    // The reset alone is not enough: these cvars are latched, so the start below applies the
    // defaults and refills the size arrays for later tests.
    for (const char* name : { "r_maxpolyverts", "r_shadowMapSizeSunVeryHigh", "r_shadowMapSizeSunUltra",
             "r_forceAmbient", "r_shadowMapSizeHigh" })
        Cvar_Reset(name);
    R_RegisterSettings();
}

// A typed setting changed after a start is held back until the next one.
TEST(RendererSettings, ATypedChangeWaitsForTheNextStart)
{
    R_RegisterSettings();
    Cvar::SetValue("r_lightMode", "1");
    EXPECT_EQ(r_lightMode.Get(), 3);
    R_RegisterSettings();
    EXPECT_EQ(r_lightMode.Get(), 1);
    // Puts the default back for later tests, which takes one more start.
    Cvar::SetValue("r_lightMode", "3");
    R_RegisterSettings();
    EXPECT_EQ(r_lightMode.Get(), 3);
}

} // namespace
