/*
 * Turns an IQM file held in memory into a model on the hunk. R_LoadIQModel reads the header, then
 * CheckFile holds the sections and records against the file size and gathers in IQMLayout the
 * sizes that Carve needs to lay out one block. Only then is the block allocated and filled: names,
 * joints, poses, vertex arrays, triangles, GPU buffers, surfaces and bounds. These later steps
 * read the file without further bounds tests, so a new read needs its check in CheckFile first.
 * Animations are registered last, after the last step that can fail.
 */
#include "engine/renderer/model/LoadIQM.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/model/detail/MD3Buffers.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/sys/GLimp.h"

namespace {

Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

// The header's 32-bit fields after the magic, in file order.
struct IQMHeader {
    // The num fields count records or bytes of text, and the ofs fields are byte offsets from the
    // start of the file. A value of 2^31 or more turns negative in the casts to int for
    // R_CheckIQMSection, which refuses it.
    uint32_t version, filesize, flags;
    uint32_t num_text, ofs_text;
    uint32_t num_meshes, ofs_meshes;
    uint32_t num_vertexarrays, num_vertexes, ofs_vertexarrays;
    uint32_t num_triangles, ofs_triangles, ofs_adjacency;
    uint32_t num_joints, ofs_joints;
    uint32_t num_poses, ofs_poses;
    uint32_t num_anims, ofs_anims;
    uint32_t num_frames, num_framechannels, ofs_frames, ofs_bounds;
    uint32_t num_comment, ofs_comment, num_extensions, ofs_extensions;
};
// 16 bytes of magic plus 27 fields of 4 bytes make 124. The struct is copied whole from the file,
// so a missing or extra field would shift those that follow it.
static_assert(16 + sizeof(IQMHeader) == kIQMHeaderSize);

struct IQMVertexArray {
    // size counts the components of one vertex, not bytes: a position of 3 floats takes 12 bytes.
    // offset is from the start of the file.
    uint32_t type, flags, format, size, offset;
};
struct IQMMesh {
    // name and material are byte offsets into the text block.
    uint32_t name, material, first_vertex, num_vertexes, first_triangle, num_triangles;
};
struct IQMJoint {
    uint32_t name;
    // -1 marks a root, a joint without a parent.
    int32_t parent;
    float translate[3], rotate[4], scale[3];
};
struct IQMPose {
    int32_t parent;
    // Bit c set means that channel c takes a 16-bit value from each frame. A clear bit leaves the
    // channel at its channeloffset.
    uint32_t mask;
    float channeloffset[10], channelscale[10];
};
struct IQMAnim {
    uint32_t name, first_frame, num_frames;
    float framerate;
    uint32_t flags;
};
// Record copies these structs byte for byte, so padding inside one would misplace its fields and
// the step to the next record.
static_assert(sizeof(IQMVertexArray) == 20 && sizeof(IQMMesh) == 24 && sizeof(IQMJoint) == 48);
static_assert(sizeof(IQMPose) == 88 && sizeof(IQMAnim) == 20);

// The values index kLayouts in CheckFile, so that table must keep this order.
enum IQMArrayType : uint32_t {
    IQM_POSITION = 0,
    IQM_TEXCOORD = 1,
    IQM_NORMAL = 2,
    IQM_TANGENT = 3,
    IQM_BLENDINDEXES = 4,
    IQM_BLENDWEIGHTS = 5,
    IQM_COLOR = 6,
};
enum IQMFormat : uint32_t {
    IQM_BYTE = 0,
    IQM_UBYTE = 1,
    IQM_INT = 4,
    IQM_UINT = 5,
    IQM_FLOAT = 7,
};

// Every record is read by copy: the file gives no alignment.
template <typename T>
T Record(const uint8_t* file, uint64_t offset, uint64_t index = 0)
{
    // No bounds are tested here: the caller must have passed the section through R_CheckIQMSection
    // before.
    T value;
    std::memcpy(&value, file + offset + index * sizeof(T), sizeof value);
    return value;
}

// A scale the skinning can take as uniform: x not negative, the three within 1 of each other.
// NaN and infinities fail as well.
bool UniformScale(float x, float y, float z)
{
    // NaN gets through !(x < 0) but fails the differences, where a comparison with it is false. An
    // infinity leaves a difference that is infinite or NaN, so it fails too. Scales 1, 1.5 and 1.2
    // pass; 1, 2 and 2 fail, since a difference of 1 is not below 1.
    return !(x < 0.0f) && std::fabs(x - y) < 1.0f && std::fabs(y - z) < 1.0f;
}

// The text at offset (already below num_text), never read past the text block.
size_t NameLength(const uint8_t* file, const IQMHeader& header, uint32_t offset)
{
    const char* text = reinterpret_cast<const char*>(file + header.ofs_text + offset);
    // The offset must be below num_text, or the unsigned subtraction would wrap to a huge limit. A
    // text without a terminator ends where the block ends.
    return strnlen(text, header.num_text - offset);
}

// The block holds more than the file: a bound keeps a small file from asking for gigabytes.
constexpr uint64_t kMaxBlockSize = 256u << 20;

// Returns false so that a check can warn and fail in one return statement.
bool TooLarge(const char* name, uint64_t size)
{
    Logger().Warn("R_LoadIQM: file %s needs %llu bytes, more than %llu.", name, static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(kMaxBlockSize));
    return false;
}

// What the checks found that sizes the block.
struct IQMLayout {
    // This flag and the next are set only after their section passed its check. They decide
    // whether Carve reserves room and whether the animations get pointers or null.
    bool hasPoses = false;
    bool hasBounds = false;
    int numAnims = 0;
    uint64_t frameValues = 0; // 16-bit values a frame
    uint64_t namesSize = 0;

    // Names may all point at one long text: the sum is bounded as it grows, so that the
    // file cannot make the check scan it for every record.
    [[nodiscard]] bool AddName(const uint8_t* file, const IQMHeader& h, uint32_t offset, const char* name)
    {
        // The 1 is for the terminator that CopyName writes, so the name "idle" adds 5 bytes.
        namesSize += NameLength(file, h, offset) + 1;
        return namesSize <= kMaxBlockSize || TooLarge(name, namesSize);
    }
};

// The sections and records, against the file, before anything is allocated.
bool CheckFile(const uint8_t* file, const IQMHeader& h, const char* name, IQMLayout& layout)
{
    // R_LoadIQModel has already held filesize against the buffer's int size, so the cast cannot
    // turn negative.
    const int filesize = static_cast<int>(h.filesize);
    // A file without vertex arrays stops here, since a count of 0 fails the check. The same holds
    // for triangles and meshes further down, while joints, poses, bounds and animations may be
    // absent.
    if (R_CheckIQMSection(filesize, int(h.ofs_vertexarrays), int(h.num_vertexarrays), sizeof(IQMVertexArray), name, "vertexarray"))
        return false;
    // Text is read by offset into it: a block outside the file would be read outside it.
    if (h.num_text != 0 && R_CheckIQMSection(filesize, int(h.ofs_text), int(h.num_text), 1, name, "text"))
        return false;
    bool hasBlendIndexes = false;
    for (uint32_t i = 0; i < h.num_vertexarrays; ++i) {
        const auto array = Record<IQMVertexArray>(file, h.ofs_vertexarrays, i);
        if (array.size < 1 || array.size > 4) {
            Logger().Warn("R_LoadIQM: %s contains an invalid vertexarray size.", name);
            return false;
        }
        int elementSize = 0;
        switch (array.format) {
        case IQM_BYTE:
        case IQM_UBYTE:
            elementSize = 1;
            break;
        case IQM_INT:
        case IQM_UINT:
        case IQM_FLOAT:
            elementSize = 4;
            break;
        default:
            Logger().Warn("R_LoadIQM: file %s uses an unsupported vertex format.", name);
            return false;
        }
        // The product is formed in 64 bits: 4 components for 600 million vertexes make 2.4
        // billion, beyond an int. A vertex count of 0 fails here as well, so the later steps have
        // at least one vertex.
        if (R_CheckIQMSection(filesize, int(array.offset), int64_t(array.size) * int32_t(h.num_vertexes), elementSize, name, "vertexarray"))
            return false;
        // Indexed by array type: the format and component count that the copying relies on.
        // CopyVertexArrays copies fixed sizes, such as 12 bytes for a position, so another layout
        // could make it read past the range checked above.
        static constexpr std::array<std::pair<uint32_t, uint32_t>, 7> kLayouts { { { IQM_FLOAT, 3 }, { IQM_FLOAT, 2 },
            { IQM_FLOAT, 3 }, { IQM_FLOAT, 4 }, { IQM_UBYTE, 4 }, { IQM_UBYTE, 4 }, { IQM_UBYTE, 4 } } };
        // Types beyond the table pass in any format accepted above, because CopyVertexArrays skips
        // them.
        if (array.type < kLayouts.size() && (kLayouts[array.type].first != array.format || kLayouts[array.type].second != array.size)) {
            Logger().Warn("R_LoadIQM: file %s uses an unsupported vertex format.", name);
            return false;
        }
        // Only noted here: the indexes are compared with num_joints, which is itself checked
        // further down.
        if (array.type == IQM_BLENDINDEXES)
            hasBlendIndexes = true;
    }

    // 12 bytes are the three 32-bit vertex indexes of a triangle.
    if (R_CheckIQMSection(filesize, int(h.ofs_triangles), int(h.num_triangles), 12, name, "triangle"))
        return false;
    // Each index must name an existing vertex, as the triangles reach the index buffer unchanged.
    // The count is widened first, so that three times num_triangles cannot wrap.
    for (uint64_t i = 0; i < 3 * uint64_t(h.num_triangles); ++i) {
        if (Record<uint32_t>(file, h.ofs_triangles, i) >= h.num_vertexes)
            return false;
    }

    if (R_CheckIQMSection(filesize, int(h.ofs_meshes), int(h.num_meshes), sizeof(IQMMesh), name, "mesh"))
        return false;
    for (uint32_t i = 0; i < h.num_meshes; ++i) {
        const auto mesh = Record<IQMMesh>(file, h.ofs_meshes, i);
        // The sums are 64-bit: first_vertex 10 plus num_vertexes 4294967295 would wrap to 9 in 32
        // bits and pass. Names must start inside the text block, so a file with meshes but no text
        // fails here too.
        if (mesh.first_vertex >= h.num_vertexes || uint64_t(mesh.first_vertex) + mesh.num_vertexes > h.num_vertexes
            || mesh.first_triangle >= h.num_triangles || uint64_t(mesh.first_triangle) + mesh.num_triangles > h.num_triangles
            || mesh.name >= h.num_text || mesh.material >= h.num_text) {
            Logger().Warn("R_LoadIQM: file %s contains an invalid mesh.", name);
            return false;
        }
        if (!layout.AddName(file, h, mesh.name, name))
            return false;
    }

    if (h.num_joints != 0) {
        if (R_CheckIQMSection(filesize, int(h.ofs_joints), int(h.num_joints), sizeof(IQMJoint), name, "joint"))
            return false;
        // A skeleton holds no more bones.
        if (h.num_joints > kIQMMaxJoints) {
            Logger().Warn("R_LoadIQM: file %s has more than %d joints (%d).", name, kIQMMaxJoints, int(h.num_joints));
            return false;
        }
        for (uint32_t i = 0; i < h.num_joints; ++i) {
            const auto joint = Record<IQMJoint>(file, h.ofs_joints, i);
            // Only the range is tested here. That a parent stands before its child is left to
            // BuildJoints.
            if (joint.parent < -1 || joint.parent >= int(h.num_joints) || joint.name >= h.num_text) {
                Logger().Warn("R_LoadIQM: file %s contains an invalid joint.", name);
                return false;
            }
            // BuildJoints keeps scale[0] alone as the joint's scale, so the other two may not
            // stray far from it.
            if (!UniformScale(joint.scale[0], joint.scale[1], joint.scale[2])) {
                Logger().Warn("R_LoadIQM: file %s contains an invalid scale: %f %f %f", name, joint.scale[0], joint.scale[1],
                    joint.scale[2]);
                return false;
            }
            if (!layout.AddName(file, h, joint.name, name))
            return false;
        }
    }
    // The skinning reads a joint's pose for every blend index.
    if (hasBlendIndexes && h.num_joints != 0) {
        for (uint32_t i = 0; i < h.num_vertexarrays; ++i) {
            const auto array = Record<IQMVertexArray>(file, h.ofs_vertexarrays, i);
            if (array.type != IQM_BLENDINDEXES)
                continue;
            const uint8_t* indexes = file + array.offset;
            // Four indexes a vertex, which the layout table has already fixed as unsigned bytes.
            // With 20 joints, index 19 passes and 20 fails.
            if (std::any_of(indexes, indexes + 4 * uint64_t(h.num_vertexes), [&](uint8_t index) { return index >= h.num_joints; })) {
                Logger().Warn("R_LoadIQM: file %s has a blend index beyond its %d joints.", name, int(h.num_joints));
                return false;
            }
        }
    }

    // Frame counts size the block: they may not be negative anywhere.
    if (int32_t(h.num_frames) < 0) {
        Logger().Warn("R_LoadIQM: %s has a negative count in the %s section (%d).", name, "frame", int(h.num_frames));
        return false;
    }
    if (h.ofs_poses != 0) {
        if (R_CheckIQMSection(filesize, int(h.ofs_poses), int(h.num_poses), sizeof(IQMPose), name, "pose"))
            return false;
        layout.hasPoses = true;
        for (uint32_t i = 0; i < h.num_poses; ++i) {
            const auto pose = Record<IQMPose>(file, h.ofs_poses, i);
            if (pose.parent < -1 || pose.parent >= int(h.num_poses)) {
                Logger().Warn("R_LoadIQM: file %s contains an invalid pose.", name);
                return false;
            }
            // Masking to ten bits keeps the count equal to what DecodePoses reads, which looks at
            // ten channels. A mask of 0x7 adds 3 values, so 100 frames of that pose take 300
            // values, or 600 bytes.
            layout.frameValues += std::popcount(pose.mask & 0x3ff);
        }
        // The frame data are read for every frame of every pose.
        const int64_t values = int64_t(layout.frameValues) * h.num_frames;
        // No values at all is valid: with no mask bit set each channel is constant and DecodePoses
        // reads no frame data. The section check would refuse a count of 0, so it is skipped then.
        if (values != 0 && R_CheckIQMSection(filesize, int(h.ofs_frames), values, 2, name, "frame"))
            return false;
    }
    if (h.ofs_bounds != 0) {
        if (R_CheckIQMSection(filesize, int(h.ofs_bounds), int(h.num_frames), 32, name, "bounds"))
            return false;
        layout.hasBounds = true;
    }
    if (h.ofs_anims != 0) {
        if (R_CheckIQMSection(filesize, int(h.ofs_anims), int(h.num_anims), sizeof(IQMAnim), name, "animation"))
            return false;
        layout.numAnims = int(h.num_anims);
        // The skeleton build steps through the poses a joint at a time.
        if (layout.hasPoses && h.num_poses != h.num_joints) {
            Logger().Warn("R_LoadIQM: file %s has %d poses for %d joints.", name, int(h.num_poses), int(h.num_joints));
            return false;
        }
        for (int i = 0; i < layout.numAnims; ++i) {
            const auto anim = Record<IQMAnim>(file, h.ofs_anims, uint64_t(i));
            // The sum may equal the file's frame count, for a clip that ends on the last frame: 90
            // + 10 is valid in a file of 100. The pose and bounds pointers of the animation rely
            // on this range.
            if (anim.name >= h.num_text || uint64_t(anim.first_frame) + anim.num_frames > h.num_frames) {
                Logger().Warn("R_LoadIQM: file %s contains an invalid animation.", name);
                return false;
            }
            if (!layout.AddName(file, h, anim.name, name))
                return false;
        }
    }
    return true;
}

// Hands out the block's arrays in order, each 16-byte aligned.
class BlockCarver {
public:
    template <typename T>
    uint64_t Reserve(uint64_t count)
    {
        // Rounds up to a multiple of 16: after 20 bytes the next array starts at 32, and 32 stays
        // 32. A count of 0 takes no room, so the array after it can get the same offset.
        const uint64_t at = (size_ + 15) & ~uint64_t(15);
        size_ = at + count * sizeof(T);
        return at;
    }
    [[nodiscard]] uint64_t Size() const { return size_; }

private:
    uint64_t size_ = 0;
};

struct BlockOffsets {
    // Byte offsets from the start of the block, not of the file.
    uint64_t model, surfaces, anims, poses, bounds, positions, normals, tangents, bitangents, texcoords;
    uint64_t blendIndexes, blendWeights, colors, triangles, jointParents, joints, names;
};

// Only adds up sizes, so that R_LoadIQModel can refuse a total beyond kMaxBlockSize before it
// allocates. The counts must match what the filling steps write: a change to one needs the same
// change in the other.
BlockOffsets Carve(const IQMHeader& h, const IQMLayout& layout, BlockCarver& carver)
{
    const uint64_t v = h.num_vertexes;
    const uint64_t frames = h.num_frames;
    BlockOffsets at {};
    at.model = carver.Reserve<IQModel_t>(1);
    at.surfaces = carver.Reserve<srfIQModel_t>(h.num_meshes);
    at.anims = carver.Reserve<IQAnim_t>(uint64_t(layout.numAnims));
    // One transform for each pose in each frame: 20 poses over 100 frames reserve 2000.
    at.poses = carver.Reserve<transform_t>(layout.hasPoses ? uint64_t(h.num_poses) * frames : 0);
    at.bounds = carver.Reserve<float>(layout.hasBounds ? 6 * frames : 0);
    at.positions = carver.Reserve<float>(3 * v);
    at.normals = carver.Reserve<float>(3 * v);
    at.tangents = carver.Reserve<float>(3 * v);
    at.bitangents = carver.Reserve<float>(3 * v);
    at.texcoords = carver.Reserve<float>(2 * v);
    at.blendIndexes = carver.Reserve<uint8_t>(4 * v);
    at.blendWeights = carver.Reserve<uint8_t>(4 * v);
    at.colors = carver.Reserve<uint8_t>(4 * v);
    at.triangles = carver.Reserve<int>(3 * uint64_t(h.num_triangles));
    at.jointParents = carver.Reserve<int>(h.num_joints);
    at.joints = carver.Reserve<transform_t>(h.num_joints);
    at.names = carver.Reserve<char>(layout.namesSize);
    return at;
}

// Copies the name into the block's name area; returns the copy.
char* CopyName(const uint8_t* file, const IQMHeader& h, uint32_t offset, char*& names)
{
    const size_t length = NameLength(file, h, offset);
    char* copy = names;
    std::memcpy(copy, file + h.ofs_text + offset, length);
    copy[length] = '\0';
    // Moves the caller's pointer past the terminator, so that successive calls pack names end to
    // end. They fit because CheckFile counted each name with the same length.
    names += length + 1;
    return copy;
}

// Components run x, y, z, w. out must not be a or b, since components already written would be
// read again for the next ones.
void QuatMultiply(const quat_t a, const quat_t b, quat_t out)
{
    out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

bool BuildJoints(IQModel_t& model, const uint8_t* file, const IQMHeader& h, const char* name)
{
    for (int k = 0; k < model.num_joints; ++k) {
        const auto joint = Record<IQMJoint>(file, h.ofs_joints, uint64_t(k));
        // A parent must come before its child, because the child is built from the parent's
        // finished transform in this single pass. Joint 3 may have parent 2 or 0, but not 3 or 5.
        if (joint.parent >= k) {
            Logger().Warn("R_LoadIQModel: file %s contains an invalid parent joint number.", name);
            return false;
        }
        transform_t& out = model.joints[k];
        model.jointParents[k] = joint.parent;
        // A root has nothing to be combined with: its own values are already relative to the
        // model.
        if (joint.parent < 0) {
            std::copy(joint.rotate, joint.rotate + 4, out.rot);
            std::copy(joint.translate, joint.translate + 3, out.trans);
            out.scale = joint.scale[0];
            continue;
        }
        const transform_t& parent = model.joints[joint.parent];
        QuatMultiply(parent.rot, joint.rotate, out.rot);
        vec3_t rotated;
        // The child's offset is turned and scaled by the parent and added to the parent's
        // position, which makes it relative to the model. With a parent at (1, 0, 0), no rotation
        // and scale 2, an offset of (0, 3, 0) lands at (1, 6, 0).
        QuatTransformVector(parent.rot, joint.translate, rotated);
        for (int i = 0; i < 3; ++i)
            out.trans[i] = parent.trans[i] + parent.scale * rotated[i];
        out.scale = parent.scale * joint.scale[0];
    }
    return true;
}

bool DecodePoses(transform_t* poses, const uint8_t* file, const IQMHeader& h, const char* name)
{
    // Runs on through frames, poses and channels without a reset, because the frame data hold
    // values only for channels whose mask bit is set. Another loop order would pair values with
    // the wrong channels.
    uint64_t value = 0;
    for (uint32_t f = 0; f < h.num_frames; ++f) {
        for (uint32_t p = 0; p < h.num_poses; ++p) {
            const auto pose = Record<IQMPose>(file, h.ofs_poses, p);
            float channels[10];
            for (int c = 0; c < 10; ++c) {
                // An offset of -1, a scale of 0.001 and a stored value of 500 give -0.5.
                channels[c] = pose.channeloffset[c];
                if (pose.mask & (1u << c))
                    channels[c] += float(Record<uint16_t>(file, h.ofs_frames, value++)) * pose.channelscale[c];
            }
            // Channels 0 to 2 are the translation, 3 to 6 the rotation and 7 to 9 the scale.
            // Unlike a joint's scale, this one is known only once the frame's values are decoded.
            if (!UniformScale(channels[7], channels[8], channels[9])) {
                Logger().Warn("R_LoadIQM: file %s contains an invalid scale.", name);
                return false;
            }
            // Frames are the outer step, so the poses of an animation start at first_frame *
            // num_poses. The transforms are stored as decoded, not combined with a parent's as in
            // BuildJoints.
            transform_t& out = poses[uint64_t(f) * h.num_poses + p];
            std::copy(channels + 3, channels + 7, out.rot);
            std::copy(channels, channels + 3, out.trans);
            out.scale = channels[7];
        }
    }
    return true;
}

void CopyVertexArrays(IQModel_t& model, const uint8_t* file, const IQMHeader& h)
{
    const auto v = size_t(model.num_vertexes);
    // The fourth component of each tangent, kept aside until the bitangents are built.
    std::vector<float> handedness(v, 0.0f);
    bool hasTangents = false;
    bool hasWeights = false;
    for (uint32_t i = 0; i < h.num_vertexarrays; ++i) {
        const auto array = Record<IQMVertexArray>(file, h.ofs_vertexarrays, i);
        const uint8_t* data = file + array.offset;
        switch (array.type) {
        case IQM_POSITION:
            for (int axis = 0; axis < 3; ++axis) {
                // The bounds start inside out, so that the points alone decide them.
                model.bounds[0][axis] = 99999.0f;
                model.bounds[1][axis] = -99999.0f;
            }
            std::memcpy(model.positions, data, 12 * v);
            for (size_t k = 0; k < v; ++k)
                AddPointToBounds(model.positions + 3 * k, model.bounds[0], model.bounds[1]);
            // The bounds keep the file's units and only the positions are divided. If the extent
            // is 50, a coordinate of 25 is stored as 0.5, and internalScale is the factor that
            // turns it back. BuildBuffers depends on the small range, as it stores positions as
            // normalized shorts.
            model.internalScale = BoundsMaxExtent(model.bounds[0], model.bounds[1]);
            // An extent of 0 would divide by zero, so such positions stay as they are.
            if (model.internalScale > 0.0f) {
                const float inverse = 1.0f / model.internalScale;
                for (size_t k = 0; k < 3 * v; ++k)
                    model.positions[k] *= inverse;
            }
            break;
        case IQM_TEXCOORD:
            std::memcpy(model.texcoords, data, 8 * v);
            break;
        case IQM_NORMAL:
            std::memcpy(model.normals, data, 12 * v);
            break;
        case IQM_TANGENT:
            hasTangents = true;
            // The file has four floats a vertex and the model three, hence steps of 16 bytes on
            // one side and 3 floats on the other.
            for (size_t k = 0; k < v; ++k) {
                std::memcpy(model.tangents + 3 * k, data + 16 * k, 12);
                std::memcpy(&handedness[k], data + 16 * k + 12, 4);
            }
            break;
        case IQM_BLENDINDEXES:
            std::memcpy(model.blendIndexes, data, 4 * v);
            break;
        case IQM_BLENDWEIGHTS:
            hasWeights = true;
            for (size_t k = 0; k < v; ++k) {
                const uint8_t* w = data + 4 * k;
                uint8_t* out = model.blendWeights + 4 * k;
                out[1] = w[1];
                out[2] = w[2];
                out[3] = w[3];
                // The first weight is derived, not read. As long as the other three sum to 255 or
                // less, the four then add up to exactly 255: 100, 60, 50, 40 in the file becomes
                // 105, 60, 50, 40.
                out[0] = static_cast<uint8_t>(255 - (w[1] + w[2] + w[3]));
            }
            break;
        case IQM_COLOR:
            std::memcpy(model.colors, data, 4 * v);
            break;
        default:
            break;
        }
    }
    // Once every array is read, so that a normal array after the tangents counts.
    if (hasTangents) {
        for (size_t k = 0; k < v; ++k) {
            const float* n = model.normals + 3 * k;
            const float* t = model.tangents + 3 * k;
            float* b = model.bitangents + 3 * k;
            // The cross product of normal and tangent, with handedness choosing its side. Normal
            // (0, 0, 1) and tangent (1, 0, 0) give (0, 1, 0) for 1 and (0, -1, 0) for -1.
            b[0] = (n[1] * t[2] - n[2] * t[1]) * handedness[k];
            b[1] = (n[2] * t[0] - n[0] * t[2]) * handedness[k];
            b[2] = (n[0] * t[1] - n[1] * t[0]) * handedness[k];
        }
    }
    if (!hasWeights) {
        // Without a weight array the first bone index takes the full influence.
        for (size_t k = 0; k < v; ++k)
            model.blendWeights[4 * k] = 255;
    }
}

void BuildBuffers(IQModel_t& model, const char* name, VBO_t*& vbo, IBO_t*& ibo)
{
    const glconfig2_t& config = GLimp_Config2();
    // Cleared first, so that the early return leaves both null and the surfaces get null buffers.
    vbo = nullptr;
    ibo = nullptr;
    // The model's joints must all fit the GPU's limit: 70 joints with a limit of 64 give no
    // buffers.
    if (!Cvar_VariableIntegerValueOr("r_vboModels", 1) || !config.hasVertexSkinning || model.num_joints > config.maxVertexSkinningBones)
        return;
    const auto v = size_t(model.num_vertexes);
    std::vector<uint16_t> boneFactors(4 * v);
    std::vector<std::array<int16_t, 4>> qtangents(v);
    for (size_t k = 0; k < v; ++k) {
        // The weight goes in the high byte and the bone index in the low one: weight 255 on bone 3
        // is 0xFF03.
        for (int b = 0; b < 4; ++b)
            boneFactors[4 * k + b] = uint16_t(model.blendWeights[4 * k + b] << 8 | model.blendIndexes[4 * k + b]);
        R_TangentFrameToQtangent(model.tangents + 3 * k, model.bitangents + 3 * k, model.normals + 3 * k, qtangents[k].data());
    }
    // The entries point into the model and into the local vectors above, which therefore have to
    // live until makers.vbo has returned.
    const vertexAttributeSpec_t specs[] = {
        { ATTR_INDEX_BONE_FACTORS, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, boneFactors.data(), 4, 8, 0 },
        { ATTR_INDEX_POSITION, GL_FLOAT, GL_SHORT, model.positions, 3, 12, ATTR_OPTION_NORMALIZE },
        { ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, qtangents.data(), 4, 8, ATTR_OPTION_NORMALIZE },
        { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, model.texcoords, 2, 8, 0 },
        { ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, model.colors, 4, 4, ATTR_OPTION_NORMALIZE },
    };
    const MD3BufferMakers& makers = R_ModelBufferMakers();
    vbo = makers.vbo((std::string("IQM surface VBO ") + name).c_str(), std::begin(specs), std::end(specs), model.num_vertexes, 0);
    // The buffer maker takes unsigned triples while the model keeps a flat int array. CheckFile
    // held the indexes below num_vertexes, so none is negative and the copy keeps their values.
    std::vector<uint32_t> indexes(model.triangles, model.triangles + 3 * size_t(model.num_triangles));
    ibo = makers.ibo((std::string("IQM surface IBO ") + name).c_str(), model.num_triangles,
        reinterpret_cast<const uint32_t(*)[3]>(indexes.data()));
}

int FrameRate(float rate)
{
    // Converting a float outside the int range is undefined, so the limit is the largest float
    // below 2^31. Writing the test negated also catches NaN. 29.97 becomes 29, while NaN and 1e10
    // become 0.
    if (!(std::fabs(rate) < 2147483520.0f))
        return 0;
    return static_cast<int>(rate);
}

} // namespace

bool R_CheckIQMSection(int filesize, int offset, int64_t count, int elementSize, const char* name, const char* section)
{
    if (count <= 0) {
        Logger().Warn("R_LoadIQM: %s has a negative count in the %s section (%lld).", name, section, static_cast<long long>(count));
        return true;
    }
    if (offset < 0) {
        Logger().Warn("R_LoadIQM: %s has a negative offset to the %s section (%d).", name, section, offset);
        return true;
    }
    if (offset > filesize) {
        Logger().Warn("R_LoadIQM: %s has an offset behind the end of file to the %s section (%d).", name, section, offset);
        return true;
    }
    // Computed in 64 bits, as offset and size together may pass the int range. Offset 100 with 10
    // records of 20 bytes ends at 300, which fits a file of 300 bytes but not one of 299.
    const int64_t end = int64_t(offset) + count * elementSize;
    if (end > filesize) {
        Logger().Warn("R_LoadIQM: %s has the section %s exceeding the end of file (%lld).", name, section, static_cast<long long>(end));
        return true;
    }
    return false;
}

bool R_LoadIQModel(model_t* mod, const void* buffer, int size, const char* name)
{
    const auto* file = static_cast<const uint8_t*>(buffer);
    // Comes first, so that comparing the magic and copying the header stay inside the buffer.
    if (size < kIQMHeaderSize) {
        Logger().Warn("R_LoadIQModel: file size of %s is too small.", name);
        return false;
    }
    if (!file || std::memcmp(file, kIQMMagic, sizeof kIQMMagic) != 0) {
        Logger().Warn("R_LoadIQModel: file %s doesn't contain an IQM header.", name);
        return false;
    }
    const auto h = Record<IQMHeader>(file, sizeof kIQMMagic);
    if (h.version != kIQMVersion) {
        Logger().Warn("R_LoadIQM: %s is a unsupported IQM version (%d), only version %d is supported.", name, int(h.version), kIQMVersion);
        return false;
    }
    // The file may state less than the buffer holds, but not more, and the section checks then use
    // the stated size. size is at least the header's size by now, so the cast to unsigned keeps
    // its value.
    if (h.filesize > uint32_t(size) || h.filesize > kIQMMaxFileSize) {
        Logger().Warn("R_LoadIQM: %s has an invalid file size %d.", name, int(h.filesize));
        return false;
    }
    IQMLayout layout;
    if (!CheckFile(file, h, name, layout))
        return false;
    BlockCarver carver;
    const BlockOffsets at = Carve(h, layout, carver);
    if (carver.Size() > kMaxBlockSize)
        return TooLarge(name, carver.Size());

    // kMaxBlockSize is 268435456, so a total that passed the limit fits an int. The model and its
    // arrays share this one block, and none of them is allocated on its own.
    auto* block = static_cast<uint8_t*>(Hunk_Alloc(static_cast<int>(carver.Size()), 0));
    auto* model = reinterpret_cast<IQModel_t*>(block + at.model);
    mod->type = MOD_IQM;
    mod->iqm = model;
    mod->dataSize += static_cast<int>(carver.Size());
    model->num_vertexes = int(h.num_vertexes);
    model->num_triangles = int(h.num_triangles);
    model->num_frames = int(h.num_frames);
    model->num_surfaces = int(h.num_meshes);
    model->num_joints = int(h.num_joints);
    model->num_anims = layout.numAnims;
    model->surfaces = reinterpret_cast<srfIQModel_t*>(block + at.surfaces);
    // Absent parts become null, since an empty array's offset can be that of the array after it.
    model->anims = layout.numAnims ? reinterpret_cast<IQAnim_t*>(block + at.anims) : nullptr;
    auto* poses = layout.hasPoses ? reinterpret_cast<transform_t*>(block + at.poses) : nullptr;
    auto* bounds = layout.hasBounds ? reinterpret_cast<float*>(block + at.bounds) : nullptr;
    model->positions = reinterpret_cast<float*>(block + at.positions);
    model->normals = reinterpret_cast<float*>(block + at.normals);
    model->tangents = reinterpret_cast<float*>(block + at.tangents);
    model->bitangents = reinterpret_cast<float*>(block + at.bitangents);
    model->texcoords = reinterpret_cast<float*>(block + at.texcoords);
    model->blendIndexes = block + at.blendIndexes;
    model->blendWeights = block + at.blendWeights;
    model->colors = block + at.colors;
    model->triangles = reinterpret_cast<int*>(block + at.triangles);
    model->jointParents = reinterpret_cast<int*>(block + at.jointParents);
    model->joints = reinterpret_cast<transform_t*>(block + at.joints);
    char* names = reinterpret_cast<char*>(block + at.names);
    // The joint names are copied before any others, so jointNames leads to num_joints terminated
    // strings, back to back in joint order.
    model->jointNames = names;
    for (int i = 0; i < model->num_joints; ++i)
        (void)CopyName(file, h, Record<IQMJoint>(file, h.ofs_joints, uint64_t(i)).name, names);

    for (int i = 0; i < model->num_anims; ++i) {
        const auto record = Record<IQMAnim>(file, h.ofs_anims, uint64_t(i));
        if (record.num_frames == 0) {
            Logger().Warn("file %s has animation with no frames", name);
            return false;
        }
        IQAnim_t& anim = model->anims[i];
        anim.num_frames = int(record.num_frames);
        anim.num_joints = model->num_joints;
        anim.framerate = FrameRate(record.framerate);
        anim.flags = int(record.flags);
        anim.jointParents = model->jointParents;
        // With 20 poses, first_frame 10 starts at transform 200. Only the address is fixed here;
        // DecodePoses fills in the transforms further down.
        anim.poses = poses ? poses + uint64_t(record.first_frame) * h.num_poses : nullptr;
        anim.bounds = bounds ? bounds + 6 * uint64_t(record.first_frame) : nullptr;
        anim.name = CopyName(file, h, record.name, names);
        anim.jointNames = model->jointNames;
        anim.model = model;
    }
    if (!BuildJoints(*model, file, h, name))
        return false;
    if (poses && !DecodePoses(poses, file, h, name))
        return false;
    // Vertex arrays and triangles must both be in place before BuildBuffers, which copies from
    // them.
    CopyVertexArrays(*model, file, h);
    for (size_t i = 0; i < 3 * size_t(model->num_triangles); ++i)
        model->triangles[i] = int(Record<uint32_t>(file, h.ofs_triangles, i));

    VBO_t* vbo = nullptr;
    IBO_t* ibo = nullptr;
    BuildBuffers(*model, name, vbo, ibo);
    for (int i = 0; i < model->num_surfaces; ++i) {
        const auto mesh = Record<IQMMesh>(file, h.ofs_meshes, uint64_t(i));
        srfIQModel_t& surface = model->surfaces[i];
        surface.surfaceType = SurfaceType::IQM;
        // A name offset of 0 means no name. The room that CheckFile counted for it then stays
        // unused.
        surface.name = mesh.name == 0 ? nullptr : CopyName(file, h, mesh.name, names);
        // Copied by length, because the last text of the block may lack the terminator that
        // c_str() supplies.
        const std::string material(reinterpret_cast<const char*>(file + h.ofs_text + mesh.material), NameLength(file, h, mesh.material));
        surface.shader = R_FindShader(material.c_str(), SHADER_3D_DYNAMIC, RSF_DEFAULT);
        if (surface.shader->isDefault)
            surface.shader = tr.defaultShader;
        surface.data = model;
        surface.first_vertex = int(mesh.first_vertex);
        surface.num_vertexes = int(mesh.num_vertexes);
        surface.first_triangle = int(mesh.first_triangle);
        surface.num_triangles = int(mesh.num_triangles);
        // The surfaces share one pair of buffers, and first_triangle and num_triangles mark the
        // part that belongs to each.
        surface.vbo = vbo;
        surface.ibo = ibo;
    }
    // A frame's record is 32 bytes in the file and 24 in the model: the first six floats are kept
    // and the last two dropped.
    for (uint32_t f = 0; bounds && f < h.num_frames; ++f)
        std::memcpy(bounds + 6 * uint64_t(f), file + h.ofs_bounds + 32 * uint64_t(f), 24);

    // A file with a single animation can also be found by the bare file name. The loop below adds
    // the longer form in any case: clip "run" of models/a.iqm becomes models/a.iqm:run.
    if (model->num_anims == 1)
        (void)RE_RegisterAnimationIQM(name, &model->anims[0]);
    for (int i = 0; i < model->num_anims; ++i) {
        char animName[MAX_QPATH];
        Com_sprintf(animName, sizeof animName, "%s:%s", name, model->anims[i].name);
        (void)RE_RegisterAnimationIQM(animName, &model->anims[i]);
    }
    return true;
}
