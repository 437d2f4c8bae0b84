/*
 * Checks the exact macro text printed for each kind of deform, with no GL involved. One helper
 * fills a deform with fixed numbers, a few copies are adjusted to bring out one detail, and a
 * table pairs lists of deforms with the text expected after the common prefix.
 */
#include "engine/renderer/program/GLSLDeformShaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/renderer/shader/Shader.h"

namespace {

// Fills the wave, move and bulge fields whatever the type, so a row also shows that a kind prints
// only the fields it uses.
shaderDeform_t Deform(int type)
{
    shaderDeform_t deform;
    deform.deformType = type;
    // In order: shape, base, amplitude, phase, frequency. Shape 1 selects DSTEP_SIN, and the wave
    // row prints phase 0.25, spread 0.01 and frequency 2 in that step.
    deform.wave = {1, 0.5f, 2.0f, 0.25f, 2.0f};
    deform.waveSpread = 0.01f;
    deform.moveDirection[0] = 1.0f;
    deform.moveDirection[1] = -2.0f;
    deform.moveDirection[2] = 3.5f;
    deform.bulgeWidth = 4.0f;
    deform.bulgeHeight = 5.0f;
    deform.bulgeSpeed = 1500.0f;
    return deform;
}

TEST(GLSLDeformSteps, EachKindPrintsItsSteps)
{
    struct Case {
        const char* title;
        std::vector<shaderDeform_t> deforms;
        std::string steps;
    };
    shaderDeform_t normal = Deform(DEFORM_NORMALS);
    // With amplitude 1 the factor 0.98 shows directly as 0.980000.
    normal.wave.amplitude = 1.0f;
    shaderDeform_t move = Deform(DEFORM_MOVE);
    move.wave.shape = 5;
    shaderDeform_t noShape = Deform(DEFORM_WAVE);
    noShape.wave.shape = 0;
    // Types 6 and -1 reach the default branch and leave no trace, not even a space, also ahead of
    // deforms that do print.
    const Case cases[] = {
        {"none", {}, ""},
        {"deforms the vertex shader does not do", {Deform(DEFORM_NONE), Deform(6), Deform(-1)}, ""},
        {"wave", {Deform(DEFORM_WAVE)},
            "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_SIN(0.250000, 0.010000, 2.000000) DSTEP_LOAD_NORM(1.0, 1.0, 1.0) "
            "DSTEP_MODIFY_POS(0.500000, 2.000000, 1.0) "},
        {"wave without a function", {noShape},
            "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_NONE(0.250000, 0.010000, 2.000000) DSTEP_LOAD_NORM(1.0, 1.0, 1.0) "
            "DSTEP_MODIFY_POS(0.500000, 2.000000, 1.0) "},
        {"normal", {normal},
            "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_NOISE(0.0, 0.0, 2.000000) DSTEP_MODIFY_NORM(0.0, 0.980000, 1.0) "},
        {"bulge", {Deform(DEFORM_BULGE)},
            "DSTEP_LOAD_TC(1.0, 0.0, 0.0) DSTEP_SIN(0.0, 4.000000, 1.500000) DSTEP_LOAD_NORM(1.0, 1.0, 1.0) "
            "DSTEP_MODIFY_POS(0.0, 5.000000, 1.0) "},
        {"move", {move},
            "DSTEP_INV_SAWTOOTH(0.250000, 0.0, 2.000000) DSTEP_LOAD_VEC(1.000000, -2.000000, 3.500000) "
            "DSTEP_MODIFY_POS(0.500000, 2.000000, 1.0) "},
        {"rotgrow", {Deform(DEFORM_ROTGROW)},
            "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_ROTGROW(1.000000, -2.000000, 3.500000) "
            "DSTEP_LOAD_COLOR(1.0, 1.0, 1.0) DSTEP_MODIFY_COLOR(-1.0, 1.0, 0.0) "},
        {"in order, skipping the others", {Deform(6), normal, Deform(DEFORM_ROTGROW)},
            "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_NOISE(0.0, 0.0, 2.000000) DSTEP_MODIFY_NORM(0.0, 0.980000, 1.0) "
            "DSTEP_LOAD_POS(1.0, 1.0, 1.0) DSTEP_ROTGROW(1.000000, -2.000000, 3.500000) "
            "DSTEP_LOAD_COLOR(1.0, 1.0, 1.0) DSTEP_MODIFY_COLOR(-1.0, 1.0, 0.0) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // An empty row is passed as null with 0, the form the header gives for no deforms.
        EXPECT_EQ(
            GLSL_DeformStepsText(c.deforms.empty() ? nullptr : c.deforms.data(), static_cast<int>(c.deforms.size())),
            "#define DEFORM_STEPS " + c.steps);
    }
}

} // namespace
