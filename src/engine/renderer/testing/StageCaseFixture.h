/*
 * Collects stage computations as pairs of a text line and a deferred call, then compares the two
 * sides in one go. The Add functions write the draw's inputs and the computation's arguments into
 * the line through Words, and keep a closure that sets the same draw up in the renderer's globals
 * before it computes. ExpectReference sends the lines together to the Python script, then runs
 * each closure and compares its floats with the output line at the same index.
 */
#pragma once

// Stage computations checked case by case against the reference written from their
// description (testdata/stage_computations_reference.py): each case is one line for the
// reference and one call here, for a draw with or without an entity and a light.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/RunTool.h"
#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/ShaderExpression.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/ImageTableFixture.h"

namespace Renderer::Test {
inline constexpr const char* kStageReference
    = VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/stage_computations_reference.py";
// numpy is installed for the system's interpreter.
inline constexpr const char* kSystemPython = "/usr/bin/python3";
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A final newline adds no empty line: "a\nb\n" gives two entries. An empty line in the middle is
// kept, so the indexes still match the cases.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> numbers;
    std::istringstream in(line);
    // Read as words and converted by std::stod, which accepts "nan" and "inf" where stream
    // extraction into a double does not. A word that is no number throws.
    for (std::string word; in >> word;)
        numbers.push_back(std::stod(word));
    return numbers;
}

// Values agree within tol, relative beyond 1; infinities and NaNs only with their like.
inline bool Near(double actual, double expected, double tol)
{
    if (std::isnan(expected) || std::isnan(actual))
        return std::isnan(expected) && std::isnan(actual);
    // Exact equality also keeps the two infinities apart by sign.
    if (std::isinf(expected) || std::isinf(actual))
        return actual == expected;
    // With tol 0.00001, an expected 200 allows a difference of 0.002, while an expected 0.01 still
    // allows 0.00001.
    return std::fabs(actual - expected) <= tol * std::max(1.0, std::fabs(expected));
}

// The words of a case line: numbers as the reference reads them back exactly.
class Words {
public:
    Words& operator<<(double value)
    {
        char text[32];
        // Nine significant digits are enough to restore any float exactly. Integers and bytes also
        // arrive here, converted to double.
        std::snprintf(text, sizeof(text), " %.9g", value);
        m_text += text;
        return *this;
    }
    Words& operator<<(const char* word)
    {
        m_text += ' ';
        m_text += word;
        return *this;
    }
    Words& operator<<(const shaderWave_t& wave)
    {
        return *this << wave.shape << wave.base << wave.amplitude << wave.phase << wave.frequency;
    }
    // The operation count goes first, so a reader knows how many type and value pairs follow.
    Words& operator<<(const shaderExpression_t& expression)
    {
        *this << static_cast<double>(expression.numOps);
        for (uint64_t i = 0; i < expression.numOps; ++i)
            *this << expression.ops[i].type << expression.ops[i].value;
        return *this;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Counts on a new shaderExpression_t starting with numOps at 0; the list must fit the ops array.
inline shaderExpression_t Expression(std::initializer_list<expOperation_t> ops)
{
    shaderExpression_t expression;
    for (const expOperation_t& op : ops)
        expression.ops[expression.numOps++] = op;
    return expression;
}

inline shaderWave_t Wave(int shape, float base, float amplitude, float phase, float frequency)
{
    return {shape, base, amplitude, phase, frequency};
}

// The draw a computation runs for: the view's time, an entity, a light.
struct Draw {
    float time = 0.0f;
    bool entity = false;
    bool light = false;
};

// A light appears only together with an entity here.
inline const Draw kContexts[] = {{0.3f, false, false}, {0.3f, true, false}, {0.3f, true, true}};

class StageCaseFixture : public ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        // The four channels differ, so a mixed-up channel changes the result.
        entity.e.shaderRGBA[0] = 51;
        entity.e.shaderRGBA[1] = 102;
        entity.e.shaderRGBA[2] = 204;
        entity.e.shaderRGBA[3] = 128;
        entity.e.shaderTexCoord[0] = 0.3f;
        entity.e.shaderTexCoord[1] = -0.7f;
        entity.e.shaderTime = 2.5f;
    }
    void TearDown() override
    {
        Tess_ExpressionInputs() = {};
        // The pointer may refer to this fixture's entity, which dies with the fixture, so it must
        // not stay in the global back end.
        backEnd.currentEntity = nullptr;
        backEnd.refdef.timeSeconds = 0.0f;
        ImageTableFixture::TearDown();
    }

    // Called just before each computation, as the cases share these globals and each may need a
    // different draw.
    void Use(const Draw& draw)
    {
        Tess_ExpressionInputs() = {"test/stage", draw.light ? lightColor : nullptr};
        backEnd.currentEntity = draw.entity ? &entity : nullptr;
        backEnd.refdef.timeSeconds = draw.time;
    }

    // Entity and light values are written even when the draw has none, with a 0 flag before them,
    // so the prefix is always 14 words long.
    Words Context(const char* kind, const Draw& draw) const
    {
        Words words;
        words << kind << draw.time << (draw.entity ? 1 : 0);
        for (uint8_t byte : entity.e.shaderRGBA)
            words << byte;
        words << entity.e.shaderTexCoord[0] << entity.e.shaderTexCoord[1] << entity.e.shaderTime << (draw.light ? 1 : 0)
              << lightColor[0] << lightColor[1] << lightColor[2];
        return words;
    }

    struct Case {
        std::string line;
        std::function<std::vector<float>()> run;
    };

    // The line is fixed now, but run reads the entity and lightColor later; changing either
    // between adding a case and ExpectReference would give the two sides different inputs.
    void Add(const Draw& draw, Words words, std::function<std::vector<float>()> run)
    {
        cases.push_back({words.Text(), [this, draw, run] {
                             Use(draw);
                             return run();
                         }});
    }

    void AddWave(const Draw& draw, const shaderWave_t& wave)
    {
        Add(draw, Context("wave", draw) << wave, [wave] { return std::vector<float> {Tess_EvalWaveForm(wave)}; });
    }

    void AddExpression(const Draw& draw, float defaultValue, const shaderExpression_t& expression)
    {
        Add(draw, Context("expr", draw) << defaultValue << expression,
            [defaultValue, expression] { return std::vector<float> {Tess_EvalExpression(expression, defaultValue)}; });
    }

    void AddTexMods(const Draw& draw, std::vector<texMod_t> mods)
    {
        Words words = Context("texmods", draw) << static_cast<double>(mods.size());
        for (const texMod_t& mod : mods) {
            words << mod.modType << mod.wave;
            for (float value : mod.matrix)
                words << value;
            words << mod.scale[0] << mod.scale[1] << mod.scroll[0] << mod.scroll[1] << mod.rotateDegreesPerSecond
                  << mod.sExpression << mod.tExpression << mod.rExpression;
        }
        // The closure owns its copy of the mods, and data() is taken inside the call because a
        // pointer taken earlier could refer to a copy that is gone.
        Add(draw, words, [mods]() mutable {
            stageBundle_t bundle;
            bundle.texModCount = mods.size();
            bundle.texModList = mods.data();
            matrix_t matrix;
            Tess_ComputeTexMatrix(bundle, matrix);
            return std::vector<float>(matrix, matrix + 16);
        });
    }

    // Every case against the reference's line, within tol (relative beyond 1).
    void ExpectReference(double tol)
    {
        // The table lines go ahead of the cases and must produce no output of their own, or the
        // count check below fails.
        std::string input = tableLines;
        for (const Case& c : cases)
            input += c.line + "\n";
        const std::vector<std::string> expected = Lines(RunPythonTool(kStageReference, {}, input, kSystemPython));
        // Stops here on a mismatch, since the loop indexes expected by case number.
        ASSERT_EQ(expected.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].line);
            const std::vector<float> actual = cases[i].run();
            const std::vector<double> reference = Numbers(expected[i]);
            ASSERT_EQ(actual.size(), reference.size());
            for (size_t k = 0; k < actual.size(); ++k)
                EXPECT_PRED3(Near, actual[k], reference[k], tol) << "value " << k;
        }
    }

    trRefEntity_t entity {};
    float lightColor[3] = {0.5f, 1.5f, -0.25f};
    std::vector<Case> cases;
    // Optional input for the script before the first case; each line needs its own newline, as
    // none is added.
    std::string tableLines;
};

} // namespace Renderer::Test
