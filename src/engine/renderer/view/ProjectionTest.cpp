/*
 * Checks the projection helpers and the entity and light orientations against values worked out by
 * hand. ViewAlongX supplies the viewer for the sphere and orientation tests, which then move its
 * origin or view matrix as they need; the window test fills in just a viewport. Results that are
 * exact in float are compared for equality, while those that go through rotations or matrix
 * products get a small tolerance.
 */
#include "engine/renderer/view/Projection.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/ViewOrientation.h"
#include "engine/renderer/records/ViewParms.h"

namespace {

// A viewer at the origin looking along +X, with a GL projection of 90° (cot = 1).
viewParms_t ViewAlongX()
{
    viewParms_t view {};
    view.orientation.axis[0][0] = 1;
    view.orientation.axis[1][1] = 1;
    view.orientation.axis[2][2] = 1;
    float* p = view.projectionMatrix;
    p[0] = 1;
    p[5] = 1;
    p[10] = -1.08f;
    // Makes clip w equal to the distance in front of the viewer, so that with p[5] at 1 a sphere's
    // projected size is simply radius / distance.
    p[11] = -1;
    p[14] = -8.3f;
    MatrixIdentity(view.world.viewMatrix);
    return view;
}

TEST(Projection, ProjectedSphereSize)
{
    viewParms_t view = ViewAlongX();
    struct Case {
        const char* name;
        vec3_t point;
        float radius;
        float expected;
    };
    // The first point lies 30 to the side, yet only its distance of 100 along the view direction
    // counts, so the size is 10 / 100. In the last case 10 / 1 would be 10 and is cut to 1.
    const Case cases[] = {
        {"ahead", {100, 30, 0}, 10, 0.1f},
        {"negative radius counts by size", {100, 0, 0}, -10, 0.1f},
        {"behind the viewer", {-100, 0, 0}, 10, 0},
        {"beside the viewer", {0, 50, 0}, 10, 0},
        {"closer than its radius is capped", {1, 0, 0}, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(R_ProjectedSphereSize(view, c.radius, c.point), c.expected);
    }
    // The viewer moved forward: the distance counts from the view origin.
    view.orientation.origin[0] = 50;
    const vec3_t point = {100, 0, 0};
    // 100 - 50 leaves a distance of 50, and 10 / 50 = 0.2.
    EXPECT_FLOAT_EQ(R_ProjectedSphereSize(view, 10, point), 0.2f);
}

TEST(Projection, ModelToClip)
{
    matrix_t modelView;
    MatrixIdentity(modelView);
    MatrixTranslate(modelView, 0, 0, -10);
    matrix_t projection;
    MatrixIdentity(projection);
    MatrixScale(projection, 2, 3, 1);
    const vec3_t point = {1, 1, 1};
    vec4_t eye;
    vec4_t clip;
    R_TransformModelToClip(point, modelView, projection, eye, clip);
    // The translation comes first, z being 1 - 10 = -9; the scale of 2 and 3 then acts on the eye
    // coordinates to give the clip ones.
    const vec4_t expectedEye = {1, 1, -9, 1};
    const vec4_t expectedClip = {2, 3, -9, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(eye[i], expectedEye[i]);
        EXPECT_FLOAT_EQ(clip[i], expectedClip[i]);
    }
}

TEST(Projection, ClipToWindowRoundsHalfUp)
{
    struct Case {
        const char* name;
        int viewportX, viewportWidth;
        float clipX;
        float windowX;
    };
    // With clip w at 1, window x before rounding is viewportX + viewportWidth × 0.5 × (clipX + 1).
    // For the third case that is 0 + 2 × 0.5 × -0.6 = -0.6; adding 0.5 gives -0.1, which truncates
    // to 0 where a floor would give -1.
    const Case cases[] = {
        {"99.5 becomes 100", 99, 1, 0, 100},
        {"-0.4 becomes 0", 0, 2, -1.4f, 0},
        {"-0.6 truncates towards 0", 0, 2, -1.6f, 0},
        {"2.5 rounds up, not to even", 2, 1, 0, 3},
        {"centre of a 640 viewport", 0, 640, 0, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewParms_t view {};
        view.viewportX = c.viewportX;
        view.viewportWidth = c.viewportWidth;
        view.viewportY = 10;
        view.viewportHeight = 100;
        const vec4_t clip = {c.clipX, 0.5f, 0, 1};
        vec4_t normalized;
        vec4_t window;
        R_TransformClipToWindow(clip, view, normalized, window);
        EXPECT_EQ(window[0], c.windowX);
        EXPECT_EQ(window[1], 85); // 10 + 50 × 1.5
        EXPECT_EQ(normalized[2], 0.5f); // depth of z 0 in 0..1
        EXPECT_EQ(window[2], 0.5f);
    }
    // The division by w comes first.
    viewParms_t view {};
    view.viewportWidth = 100;
    view.viewportHeight = 100;
    // Dividing by w 4 gives x 0.5 and y -1, and the depth is (4 + 4) × 0.5 / 4 = 1. Window x is
    // then 50 × 1.5 = 75, and y -1 lands on the viewport's lower bound, 0.
    const vec4_t clip = {2, -4, 4, 4};
    vec4_t normalized;
    vec4_t window;
    R_TransformClipToWindow(clip, view, normalized, window);
    EXPECT_EQ(normalized[0], 0.5f);
    EXPECT_EQ(normalized[1], -1.0f);
    EXPECT_EQ(normalized[2], 1.0f);
    EXPECT_EQ(window[0], 75);
    EXPECT_EQ(window[1], 0);
}

void ExpectMatrixNear(const matrix_t actual, const matrix_t expected)
{
    // The tolerance is absolute, which suits the small elements compared here; the message names
    // the element that differs.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
}

TEST(ViewOrientation, EntityFrameAndScaledViewOrigin)
{
    viewParms_t view = ViewAlongX();
    view.orientation.origin[0] = 5;
    // A view matrix other than the identity lets the model-view check below tell the combined
    // matrix from the plain entity transform.
    MatrixTranslate(view.world.viewMatrix, 0, 0, -7);

    refEntity_t entity {};
    entity.origin[0] = 1;
    for (int i = 0; i < 3; ++i)
        entity.axis[i][i] = 2;

    orientationRecord_t scaled;
    entity.axisNotNormalized = true;
    R_RotateEntityForViewParms(entity, view, scaled);
    EXPECT_FLOAT_EQ(scaled.viewOrigin[0], 4); // (5 - 1) × 2 / 2
    EXPECT_FLOAT_EQ(scaled.viewOrigin[1], 0);

    orientationRecord_t plain;
    entity.axisNotNormalized = false;
    R_RotateEntityForViewParms(entity, view, plain);
    // Without the flag the offset is projected on the axis of length 2 and not divided by that
    // length: (5 - 1) × 2 = 8.
    EXPECT_FLOAT_EQ(plain.viewOrigin[0], 8);

    // Matrices are stored column by column: the entity's axes of length 2 fill the first three
    // columns and its origin sits in elements 12 to 14.
    const matrix_t transform = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
    ExpectMatrixNear(plain.transformMatrix, transform);
    matrix_t product;
    // The entity's viewMatrix has to undo its transformMatrix, the scale of 2 included, so their
    // product is the identity.
    MatrixMultiply(plain.transformMatrix, plain.viewMatrix, product);
    matrix_t identity;
    MatrixIdentity(identity);
    ExpectMatrixNear(product, identity);
    matrix_t modelView;
    MatrixMultiply(view.world.viewMatrix, transform, modelView);
    ExpectMatrixNear(plain.modelViewMatrix, modelView);
}

TEST(ViewOrientation, LightFrameFromItsRotation)
{
    viewParms_t view = ViewAlongX();
    view.orientation.origin[1] = 5;
    sceneLight_t light {};
    light.origin[2] = 1;
    // A quarter turn about Z.
    const float h = std::sqrt(0.5f);
    // A quaternion holds the half angle: for 90° both the sine (z) and the cosine (w) of 45° are
    // √0.5.
    light.rotation[2] = h;
    light.rotation[3] = h;
    orientationRecord_t orientation;
    R_RotateLightForViewParms(light, view, orientation);
    const vec3_t axes[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(orientation.axis[i][j], axes[i][j], 1e-6f);
    }
    // The viewer relative to the light is (0, 5, 0) - (0, 0, 1) = (0, 5, -1); its dot products
    // with the three axes above give 5, 0 and -1.
    EXPECT_NEAR(orientation.viewOrigin[0], 5, 1e-5f);
    EXPECT_NEAR(orientation.viewOrigin[1], 0, 1e-5f);
    EXPECT_NEAR(orientation.viewOrigin[2], -1, 1e-5f);
    // A tolerance of 0 demands the light's origin unchanged in the translation elements.
    EXPECT_NEAR(orientation.transformMatrix[12], 0, 0);
    EXPECT_NEAR(orientation.transformMatrix[14], 1, 0);
}

} // namespace
