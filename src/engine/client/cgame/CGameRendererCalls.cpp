/*
 * Carries out the cgame's system calls on the renderer: the arguments of a decoded message become
 * the pointers and sizes that the slots of the renderer's table take, and what comes back lands in
 * the result references. Sizes and maxima sent by the module are checked or capped before they
 * size a buffer, and a refused one drops before the renderer runs. Results that the renderer fills
 * through pointers are cleared first, so stale contents do not reach the reply. Nothing is kept
 * between calls; LoadWorldMap alone reads outside state, the global collision model cm.
 */
#include "engine/client/cgame/CGameRendererCalls.h"

#include <algorithm>
#include <cstring>

#include "engine/collision/CollisionModel.h"
#include "engine/core/errors/Errors.h"

namespace CGameRendererCalls {

namespace {

// The module's maxima, capped; a negative one drops.
std::pair<int, int> MarkBufferSizes(int minor, int32_t maxPoints, int32_t maxFragments)
{
    // Both callers turn these numbers into vector sizes, where -1 would become a huge unsigned
    // one.
    if (maxPoints < 0 || maxFragments < 0)
        Sys::Drop("CGame QVM syscall minor %d: negative maximum of %d points or %d fragments", minor, maxPoints,
            maxFragments);
    // 1 << 30 points and 1 << 30 fragments give 4096 and 1024. Zero stays zero and leads to empty
    // buffers.
    return {std::min(maxPoints, kMaxMarkPoints), std::min(maxFragments, kMaxMarkFragments)};
}

// Runs one request. The maxima told to the renderer are the sizes of the buffers themselves, so
// the two cannot disagree.
int Mark(const refexport_t& re, const std::vector<Vec3>& points, const Vec3& projection, std::vector<Vec3>& pointBuffer,
    std::vector<markFragment_t>& fragmentBuffer)
{
    // The point vectors are handed over as plain float arrays, which works only without padding in
    // Vec3.
    static_assert(sizeof(Vec3) == sizeof(float[3]));
    int count = re.MarkFragments(static_cast<int>(points.size()), reinterpret_cast<const float(*)[3]>(points.data()),
        projection.data(), static_cast<int>(pointBuffer.size()), reinterpret_cast<float*>(pointBuffer.data()),
        static_cast<int>(fragmentBuffer.size()), fragmentBuffer.data());
    // The callers resize and index by this count: -1 becomes 0, and 5 with room for 2 fragments
    // becomes 2.
    return std::clamp(count, 0, static_cast<int>(fragmentBuffer.size()));
}

} // namespace

void MarkFragments(const refexport_t& re, const std::vector<Vec3>& points, const Vec3& projection, int32_t maxPoints,
    int32_t maxFragments, std::vector<Vec3>& pointsOut, std::vector<markFragment_t>& fragmentsOut)
{
    auto [pointCount, fragmentCount] = MarkBufferSizes(2, maxPoints, maxFragments);
    // The slot returns a count of fragments, not of points, so the whole zeroed list is replied: a
    // maximum of 10 with no hits gives ten zero points.
    pointsOut.assign(pointCount, Vec3 {});
    fragmentsOut.assign(fragmentCount, markFragment_t {});
    int count = Mark(re, points, projection, pointsOut, fragmentsOut);
    fragmentsOut.resize(count);
}

void MarkManyFragments(const refexport_t& re, int32_t maxPoints, int32_t maxFragments,
    const std::vector<MarkRequest>& requests, std::vector<MarkResult>& results)
{
    // Checked ahead of the empty test below, so a negative maximum drops even with no requests.
    auto [pointCount, fragmentCount] = MarkBufferSizes(3, maxPoints, maxFragments);
    results.clear();
    if (requests.empty())
        return;
    // Not cleared between requests: points of an earlier request may remain, and only the part
    // that the current fragments cover may be copied out.
    std::vector<Vec3> pointBuffer(pointCount);
    std::vector<markFragment_t> fragmentBuffer(fragmentCount);
    results.reserve(requests.size());
    for (const auto& [points, projection] : requests) {
        // Added before the renderer is asked, so a request without hits keeps its place and result
        // i belongs to request i.
        MarkResult& result = results.emplace_back();
        int count = Mark(re, points, projection, pointBuffer, fragmentBuffer);
        if (count == 0)
            continue;
        // The points up to the end of the last fragment, never past the buffer.
        const markFragment_t& last = fragmentBuffer[count - 1];
        // Added in 64 bits so that large values cannot wrap. With 8 points, 4 + 3 gives 7 and 2 +
        // 1000 gives 8.
        int64_t end = std::clamp<int64_t>(static_cast<int64_t>(last.firstPoint) + last.numPoints, 0, pointCount);
        result.first.assign(pointBuffer.begin(), pointBuffer.begin() + end);
        result.second.assign(fragmentBuffer.begin(), fragmentBuffer.begin() + count);
    }
}

void GetEntityToken(const refexport_t& re, int32_t size, bool& read, std::string& token)
{
    // A size of 0 would leave no room for the terminator.
    if (size < 1)
        Sys::Drop("Zk_strncpyz: destsize < 1");
    int bufferSize = std::min(size, kMaxTokenBuffer);
    std::vector<char> buffer(bufferSize, '\0');
    read = re.GetEntityToken(buffer.data(), bufferSize);
    // The scan ends with the buffer even if no terminator was written. The text is kept when read
    // is false too.
    token.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void SetAltShaderTokens(const refexport_t& re, const std::string& tokens)
{
    re.SetAltShaderTokens(tokens.c_str());
}

void ShaderNameFromHandle(const refexport_t& re, int32_t shader, std::string& name)
{
    const char* text = re.ShaderNameFromHandle(shader);
    // A std::string must not be built from a null pointer.
    name = text ? text : "";
}

void InPVVS(const refexport_t& re, const Vec3& first, const Vec3& second, bool& visible)
{
    visible = re.inPVVS(first.data(), second.data());
}

void LoadWorldMap(const refexport_t& re, const std::string& name)
{
    // Without visibility data the collision model holds the one row that every cluster shares.
    size_t rows = cm.vised ? static_cast<size_t>(cm.numClusters) : 1;
    // Two clusters of 4 bytes give 8. A negative row size counts as 0.
    size_t length = cm.visibility ? rows * static_cast<size_t>(std::max(cm.clusterBytes, 0)) : 0;
    // The rows are not copied here, so they must stay allocated while the renderer holds the
    // pointer.
    re.SetWorldVisData(cm.visibility, length);
    re.LoadWorld(name.c_str());
}

void RegisterModel(const refexport_t& re, const std::string& name, int32_t& model)
{
    model = re.RegisterModel(name.c_str());
}

void RegisterSkin(const refexport_t& re, const std::string& name, int32_t& skin)
{
    skin = re.RegisterSkin(name.c_str());
}

void RegisterShader(const refexport_t& re, const std::string& name, int32_t flags, int32_t& shader)
{
    shader = re.RegisterShader(name.c_str(), flags);
}

void ModelBounds(const refexport_t& re, int32_t model, Vec3& mins, Vec3& maxs)
{
    mins = {};
    maxs = {};
    re.ModelBounds(model, mins.data(), maxs.data());
}

void LerpTag(const refexport_t& re, const refEntity_t& entity, const std::string& tagName, int32_t startIndex,
    orientation_t& tag, int32_t& tagIndex)
{
    tag = {};
    tagIndex = re.LerpTag(&tag, &entity, tagName.c_str(), startIndex);
}

void RemapShader(const refexport_t& re, const std::string& oldShader, const std::string& newShader,
    const std::string& timeOffset)
{
    re.RemapShader(oldShader.c_str(), newShader.c_str(), timeOffset.c_str());
}

void InPVS(const refexport_t& re, const Vec3& first, const Vec3& second, bool& visible)
{
    visible = re.inPVS(first.data(), second.data());
}

void InPVSMany(const refexport_t& re, const Vec3& origin, const std::vector<Vec3>& points, std::vector<bool>& visible)
{
    visible.clear();
    // One answer per point, in the order of the points.
    visible.reserve(points.size());
    for (const Vec3& point : points)
        visible.push_back(re.inPVS(origin.data(), point.data()));
}

void LightForPoint(const refexport_t& re, const Vec3& point, Vec3& ambient, Vec3& directed, Vec3& direction,
    int32_t& hasGrid)
{
    ambient = {};
    directed = {};
    direction = {};
    // The renderer's return value is passed on as it is, not reduced to 0 or 1.
    hasGrid = re.LightForPoint(point.data(), ambient.data(), directed.data(), direction.data());
}

void RegisterAnimation(const refexport_t& re, const std::string& name, int32_t& animation)
{
    animation = re.RegisterAnimation(name.c_str());
}

void BuildSkeleton(const refexport_t& re, int32_t animation, int32_t startFrame, int32_t endFrame, float fraction,
    bool clearOrigin, refSkeleton_t& skeleton, int32_t& result)
{
    // This also sets the bone count to 0, so a build that fills nothing is replied without bones.
    skeleton = {};
    result = re.BuildSkeleton(&skeleton, animation, startFrame, endFrame, fraction, clearOrigin);
}

void BoneIndex(const refexport_t& re, int32_t model, const std::string& boneName, int32_t& index)
{
    index = re.BoneIndex(model, boneName.c_str());
}

void AnimNumFrames(const refexport_t& re, int32_t animation, int32_t& frames)
{
    frames = re.AnimNumFrames(animation);
}

void AnimFrameRate(const refexport_t& re, int32_t animation, int32_t& rate)
{
    rate = re.AnimFrameRate(animation);
}

void RegisterVisTest(const refexport_t& re, int32_t& test)
{
    test = re.RegisterVisTest();
}

void CheckVisibility(const refexport_t& re, int32_t test, float& visible)
{
    visible = re.CheckVisibility(test);
}

void GetTextureSize(const refexport_t& re, int32_t shader, int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    re.GetTextureSize(shader, &width, &height);
}

void GenerateTexture(const refexport_t& re, const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
    int32_t& shader)
{
    // The signs are tested first because the casts would turn a negative into a huge number. The
    // product of two positive 32-bit values and 4 still fits in 64 bits; 2 × 1 needs 8 bytes.
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 != pixels.size())
        Sys::Drop("CGame QVM syscall minor 71: %d × %d pixels do not match the %zu bytes sent", width, height,
            pixels.size());
    shader = re.GenerateTexture(pixels.data(), width, height);
}

} // namespace CGameRendererCalls
