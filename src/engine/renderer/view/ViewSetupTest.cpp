// The view math against a float64 numpy reference written from GL's conventions
// (view/testdata/view_math_reference.py): frustum planes, both projections, the unprojection,
// the motion-blur vector in eye space and the shadow split distances.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/math/Matrix.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/view/ViewSetup.h"

namespace {

using Reference = std::map<std::string, std::vector<double>>;

// Runs the reference script on the same inputs and reads its output, where a line is a name
// followed by its numbers. If the script can't be started the result is empty, and the caller's
// lookup with at() then throws, which also fails the test.
Reference ReferenceFor(const viewParms_t& view, float near, float far, const vec3_t blur, int splits, float weight)
{
    const auto& o = view.orientation;
    // Nine significant digits are enough to carry a float through text unchanged, so both sides
    // start from the same values. The window size is fixed here and has to match the one passed to
    // R_SetupUnprojection.
    const std::string input = Str::Format(R"({"origin": [%.9g, %.9g, %.9g], "axis": [[%.9g, %.9g, %.9g], [%.9g, %.9g, %.9g], [%.9g, %.9g, %.9g]], "fov": [%.9g, %.9g], "near": %.9g, "far": %.9g, "window": [640, 480], "blur": [%.9g, %.9g, %.9g], "splits": %d, "weight": %.9g})",
        o.origin[0], o.origin[1], o.origin[2], o.axis[0][0], o.axis[0][1], o.axis[0][2], o.axis[1][0], o.axis[1][1],
        o.axis[1][2], o.axis[2][0], o.axis[2][1], o.axis[2][2], view.fovX, view.fovY, near, far, blur[0], blur[1],
        blur[2], splits, weight);
    // The single quotes keep the shell from interpreting the JSON's double quotes and brackets.
    const std::string command = "/usr/bin/python3 " VEXMOR_SOURCE_DIR "/src/engine/renderer/view/testdata/view_math_reference.py '" + input + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (!pipe) {
        ADD_FAILURE() << command;
        return {};
    }
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        output.append(buffer, got);
    // The exit status is known only once the pipe is closed; a script that stops with an error is
    // reported here, with the command to repeat it.
    EXPECT_EQ(pclose(pipe), 0) << command;
    std::istringstream lines(output);
    Reference reference;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // The entry is created by its first number, so a name without numbers leaves no entry
        // behind.
        for (double value; fields >> value;)
            reference[name].push_back(value);
    }
    return reference;
}

// Eye at the first spawn point of oa_bases3, turned to yaw 180 and pitched down 30 degrees.
viewParms_t PitchedView()
{
    viewParms_t view {};
    const float origin[3] = {3616, 48, 106};
    std::copy(origin, origin + 3, view.orientation.origin);
    const float pitch = 30.0f * static_cast<float>(M_PI / 180.0);
    const float yaw = static_cast<float>(M_PI);
    const float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    // Rows are forward, left and up. These angles give forward of about (-0.866, 0, -0.5), left
    // (0, -1, 0) and up (-0.5, 0, 0.866).
    const float axis[3][3] = {{cp * cy, cp * sy, -sp}, {-sy, cy, 0}, {sp * cy, sp * sy, cp}};
    std::memcpy(view.orientation.axis, axis, sizeof(axis));
    view.fovX = 90.0f;
    // Matches 90 degrees across at 4:3, since the tangent of half of it is 0.75.
    view.fovY = 73.74f;
    return view;
}

// The tolerance is absolute near zero and relative for large values: at 1e-6 an expected 3000
// allows about 0.003. The loop runs over the expected values, so actual must hold at least as
// many.
void ExpectValues(const float* actual, const std::vector<double>& expected, double relative)
{
    ASSERT_FALSE(expected.empty());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], relative * (1.0 + std::abs(expected[i]))) << i;
}

// Runs the setup functions on one view in an order that satisfies their dependencies, comparing
// after each step. The view is shared throughout, so moving a call changes what the later ones
// read.
TEST(ViewSetup, MatchesTheNumpyReference)
{
    viewParms_t view = PitchedView();
    const vec3_t blur = {1, 2, 3};
    const Reference reference = ReferenceFor(view, 3, 3000, blur, 2, 0.9f);

    R_SetupViewOrientation(view);
    R_SetupViewFrustum(view, 3);
    {
        SCOPED_TRACE("frustum");
        std::vector<float> planes;
        // The far plane is left out because R_SetupShadowSplits writes it, further down.
        for (int i = 0; i < kFrustumCullPlanes; ++i) {
            const cplane_t& plane = view.frustums[0][i];
            planes.insert(planes.end(), {plane.normal[0], plane.normal[1], plane.normal[2], plane.dist});
            EXPECT_EQ(plane.type, kPlaneNonAxial);
        }
        ExpectValues(planes.data(), reference.at("frustum"), 1e-6);
    }
    R_SetupViewProjection(view, 3, 0);
    {
        SCOPED_TRACE("infinite");
        ExpectValues(view.projectionMatrix, reference.at("infinite"), 1e-6);
    }
    // This second call replaces the infinite projection and stores 3 and 3000, which the
    // unprojection and the splits below rely on.
    R_SetupViewProjection(view, 3, 3000);
    {
        SCOPED_TRACE("finite");
        ExpectValues(view.projectionMatrix, reference.at("finite"), 1e-6);
    }

    // The unprojection, through the world points of window samples at three depths; far
    // depths magnify float rounding, so the tolerance grows with the distance from the eye.
    R_SetupUnprojection(view, 640, 480);
    matrix_t expected;
    const std::vector<double>& unprojection = reference.at("unprojection");
    std::copy(unprojection.begin(), unprojection.end(), expected);
    const float windows[3][4] = {{0, 0, 0, 1}, {320, 240, 0.5f, 1}, {600, 37, 0.99f, 1}};
    for (const float* window : windows) {
        SCOPED_TRACE(Str::Format("window %g %g %g", window[0], window[1], window[2]));
        vec4_t actualPoint, expectedPoint;
        // Points are compared instead of matrix entries, after dividing by w, because the matrix
        // yields homogeneous coordinates.
        MatrixTransform4(view.unprojectionMatrix, window, actualPoint);
        MatrixTransform4(expected, window, expectedPoint);
        float distance = 0;
        for (int k = 0; k < 3; ++k)
            distance += std::pow(expectedPoint[k] / expectedPoint[3] - view.orientation.origin[k], 2.0f);
        distance = std::sqrt(distance);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(actualPoint[k] / actualPoint[3], expectedPoint[k] / expectedPoint[3], 1e-4f * (1 + distance));
    }

    vec3_t eyeBlur;
    R_MotionBlurToEye(view, blur, eyeBlur);
    {
        SCOPED_TRACE("blur");
        ExpectValues(eyeBlur, reference.at("blur"), 1e-6);
    }

    // Two splits of weight 0.9 between 3 and 3000 end at 127.335, 471.45 and 3013.5.
    R_SetupShadowSplits(view, 2, 0.9f);
    const std::vector<double>& splits = reference.at("splits");
    ASSERT_EQ(splits.size(), 3u);
    const float* forward = view.orientation.axis[0];
    // The distance of a forward-facing plane through the eye, about -3184.5 here. Subtracting it
    // from a near plane's dist leaves the depth from the eye; a far plane faces back, so its dist
    // is negated first.
    const float ahead = forward[0] * view.orientation.origin[0] + forward[1] * view.orientation.origin[1]
        + forward[2] * view.orientation.origin[2];
    // The reference is itself held to these figures, so a change made alike in the script and in
    // the code would still show.
    const double stated[3] = {127.335, 471.45, 3013.5};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const double d = splits[i - 1];
        EXPECT_NEAR(d, stated[i - 1], 1e-6 * d);
        // The third distance only ends the last split: no split starts there and no distance is
        // stored for it.
        if (i <= 2) {
            EXPECT_NEAR(view.shadowSplitDistances[i], d, 1e-5 * d);
            // The next split starts there, just before, on the view's sides.
            EXPECT_NEAR(view.frustums[i][4].dist - ahead, d * 0.995, 1e-4 * d);
            // Exact equality holds because the side planes are copied, not computed again.
            EXPECT_EQ(view.frustums[i][0].dist, view.frustums[0][0].dist);
        }
        // Split i - 1 ends there, its far plane facing back.
        EXPECT_NEAR(-view.frustums[i - 1][5].dist - ahead, d, 1e-4 * d);
        // The far plane's normal is forward negated, so it faces back into its split.
        EXPECT_NEAR(view.frustums[i - 1][5].normal[0], -forward[0], 1e-7);
    }
}

// The far distance without r_zfar: the farthest corner of the visible leaves' bounds.
TEST(ViewSetup, TheFarDistanceReachesTheFarthestVisibleCorner)
{
    viewParms_t view {};
    const float origin[3] = {10, 20, 30};
    std::copy(origin, origin + 3, view.orientation.origin);
    const float bounds[2][3] = {{-90, 0, 30}, {10, 20, 130}};
    std::memcpy(view.visBounds, bounds, sizeof(bounds));
    // The corner (-90, 0, 130): 100, -20, 100 away.
    EXPECT_NEAR(R_FarthestVisBoundsCorner(view), std::sqrt(100.0f * 100 + 20 * 20 + 100 * 100), 1e-3);
}

// Each refused row spoils one value of an otherwise usable view, so a failure points at one check.
// The narrow and wide row comes close to both limits, while 0 and 180 themselves are refused.
TEST(ViewSetup, UnusableViewsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float origin[3];
        float axisEntry;
        float fovX, fovY;
        bool usable;
    };
    const Case cases[] = {
        {"a usual view", {1, 2, 3}, 1, 90, 73.74f, true},
        {"narrow and wide", {1, 2, 3}, 1, 0.01f, 179.9f, true},
        {"NaN origin", {nan, 2, 3}, 1, 90, 73.74f, false},
        {"infinite origin", {1, 2, -inf}, 1, 90, 73.74f, false},
        {"NaN axis", {1, 2, 3}, nan, 90, 73.74f, false},
        {"infinite axis", {1, 2, 3}, inf, 90, 73.74f, false},
        {"fov 0", {1, 2, 3}, 1, 0, 73.74f, false},
        {"fov 180", {1, 2, 3}, 1, 90, 180, false},
        {"negative fov", {1, 2, 3}, 1, -90, 73.74f, false},
        {"NaN fov", {1, 2, 3}, 1, 90, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        axis_t axis = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // An entry of 1 stands for an unspoilt identity matrix. Any other value goes into the
        // second row, off the diagonal, which shows that the check reaches past the first axis.
        axis[1][2] = c.axisEntry == 1 ? 0 : c.axisEntry;
        EXPECT_EQ(R_IsViewUsable(c.origin, axis, c.fovX, c.fovY), c.usable);
    }
}

} // namespace
