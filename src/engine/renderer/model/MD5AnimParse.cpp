/*
 * Reads the text of an MD5 animation into records on the hunk. R_LoadMD5Animation tests the file
 * id and makes the record; ParseAnimation then moves one text cursor through the file in a fixed
 * order. The counts come first, because they size the arrays and bound the checks of the
 * hierarchy, bounds, base frame and frame blocks after them. A fault ends the parse with false,
 * except a bad parent index, which drops. The animation gets its type only when all blocks were
 * read.
 */
#include "engine/renderer/model/MD5AnimParse.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/detail/MD5Tokens.h"
#include "engine/renderer/records/RefSkeleton.h"

namespace {

using namespace Renderer::detail;

constexpr const char* kPrefix = "RE_RegisterAnimation";

bool Expect(const char** text, bool lineBreaks, const char* expected, const char* name)
{
    return MD5Expect(text, lineBreaks, expected, kPrefix, name);
}

// A keyword row and its number.
bool ReadCount(const char** text, const char* keyword, const char* name, int& value)
{
    if (!Expect(text, true, keyword, name))
        return false;
    value = MD5Int(COM_ParseExt(text, false));
    return true;
}

// Only the opening bracket may stand on a new line; the three numbers and the closing bracket must
// follow on the same one.
bool ReadVector(const char** text, bool lineBreaks, float* out, const char* name)
{
    if (!Expect(text, lineBreaks, "(", name))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = MD5Float(COM_ParseExt(text, false));
    return Expect(text, false, ")", name);
}

bool ReadHierarchy(md5Animation_t& anim, const char** text, const char* name)
{
    if (!Expect(text, true, "hierarchy", name) || !Expect(text, false, "{", name))
        return false;
    for (int i = 0; i < anim.numChannels; ++i) {
        md5Channel_t& channel = anim.channels[i];
        Zk_strncpyz(channel.name, COM_ParseExt(text, true), sizeof channel.name);
        int parent = MD5Int(COM_ParseExt(text, false));
        // As for meshes: a root's -1 or a channel index, nothing that would index past the
        // skeleton's bones.
        if (parent < -1 || parent >= anim.numChannels)
            Sys::Drop("RE_RegisterAnimation: '%s' has channel '%s' with bad parent index %i while numBones is %i", name,
                channel.name, parent, static_cast<int>(anim.numChannels));
        // The cast loses nothing, as the parent is below the channel count, which is at most
        // kMaxBones.
        channel.parentIndex = static_cast<int16_t>(parent);
        channel.componentsBits = static_cast<uint8_t>(MD5Int(COM_ParseExt(text, false)));
        int first = MD5Int(COM_ParseExt(text, false));
        // The skeleton build reads a value per set bit from the first one on: all of them
        // must lie in a frame's components.
        int used = std::popcount(static_cast<unsigned>(channel.componentsBits & 0x3f));
        // With 6 components and the bits 7, three values are read: a first of 3 passes, as 3 + 3 =
        // 6, and 4 fails, as 7 is over 6. The range test also keeps first within the 16 bits it is
        // stored in, and stands before the sum so that the sum can't overflow.
        if (first < 0 || first > UINT16_MAX || first + used > anim.numAnimatedComponents) {
            Log::DefaultLogger().Warn("RE_RegisterAnimation: '%s' has channel '%s' with components %i to %i while numAnimatedComponents is %i",
                name, channel.name, first, first + used - 1, anim.numAnimatedComponents);
            return false;
        }
        channel.componentsOffset = static_cast<uint16_t>(first);
    }
    return Expect(text, true, "}", name);
}

bool ReadBounds(md5Animation_t& anim, const char** text, const char* name)
{
    if (!Expect(text, true, "bounds", name) || !Expect(text, false, "{", name))
        return false;
    // The second vector of a frame must stand on the line of the first.
    for (int i = 0; i < anim.numFrames; ++i)
        if (!ReadVector(text, true, anim.frames[i].bounds[0], name) || !ReadVector(text, false, anim.frames[i].bounds[1], name))
            return false;
    return Expect(text, true, "}", name);
}

bool ReadBaseFrame(md5Animation_t& anim, const char** text, const char* name)
{
    if (!Expect(text, true, "baseframe", name) || !Expect(text, false, "{", name))
        return false;
    for (int i = 0; i < anim.numChannels; ++i) {
        md5Channel_t& channel = anim.channels[i];
        if (!ReadVector(text, true, channel.baseOrigin, name) || !ReadVector(text, false, channel.baseQuat, name))
            return false;
        // The file gives only three parts of the quaternion; the fourth is worked out from them,
        // so this must follow the read.
        channel.baseQuat[3] = MD5QuatW(channel.baseQuat[0], channel.baseQuat[1], channel.baseQuat[2]);
    }
    return Expect(text, true, "}", name);
}

bool ReadFrames(md5Animation_t& anim, const char** text, const char* name)
{
    for (int i = 0; i < anim.numFrames; ++i) {
        if (!Expect(text, true, "frame", name))
            return false;
        const char* token = COM_ParseExt(text, false);
        char expected[16];
        // Frames must be numbered from 0 without gaps. The number is compared as text, so "01" is
        // refused where "1" is due. 16 bytes are enough, as a 16-bit frame count needs at most
        // five digits.
        Com_sprintf(expected, sizeof expected, "%i", i);
        if (std::strcmp(token, expected) != 0) {
            Log::DefaultLogger().Warn("RE_RegisterAnimation: expected '%i' found '%s' in model '%s'", i, token, name);
            return false;
        }
        if (!Expect(text, false, "{", name))
            return false;
        // Each frame gets its own array, of the size that the channels' offsets were checked
        // against, so those offsets stay inside it.
        float* components = MD5HunkArray<float>(anim.numAnimatedComponents);
        for (int k = 0; k < anim.numAnimatedComponents; ++k)
            components[k] = MD5Float(COM_ParseExt(text, true));
        anim.frames[i].components = components;
        if (!Expect(text, true, "}", name))
            return false;
    }
    return true;
}

bool ParseAnimation(md5Animation_t& anim, const char* contents, const char* name)
{
    // The readers share this cursor and move it past what they read. The first token is the file
    // id, which R_LoadMD5Animation has tested.
    const char* text = contents;
    (void)COM_ParseExt(&text, true);
    int version = MD5Int(COM_ParseExt(&text, false));
    if (version != kMD5AnimVersion) {
        Log::DefaultLogger().Warn("RE_RegisterAnimation: '%s' has wrong version (%i should be %i)", name, version, kMD5AnimVersion);
        return false;
    }
    // The command line.
    (void)COM_ParseExt(&text, true);
    (void)COM_ParseExt(&text, true);

    int numFrames = 0;
    if (!ReadCount(&text, "numFrames", name, numFrames))
        return false;
    anim.numFrames = static_cast<uint16_t>(numFrames);
    if (anim.numFrames == 0) {
        Log::DefaultLogger().Warn("model '%s' has animation with no frames", name);
        return false;
    }
    anim.frames = MD5HunkArray<md5FrameInfo_t>(anim.numFrames);

    int numChannels = 0;
    if (!ReadCount(&text, "numJoints", name, numChannels))
        return false;
    // A skeleton holds 256 bones: more channels would be built past its end.
    if (numChannels < 0 || numChannels > kMaxBones) {
        Log::DefaultLogger().Warn("RE_RegisterAnimation: '%s' has more than %i joints (%i)", name, kMaxBones, numChannels);
        return false;
    }
    // The range was just checked, so the cast loses nothing; zero joints pass.
    anim.numChannels = static_cast<uint16_t>(numChannels);
    anim.channels = MD5HunkArray<md5Channel_t>(anim.numChannels);

    int frameRate = 0;
    if (!ReadCount(&text, "frameRate", name, frameRate))
        return false;
    anim.frameRate = static_cast<int16_t>(frameRate);

    if (!ReadCount(&text, "numAnimatedComponents", name, anim.numAnimatedComponents))
        return false;
    // Zero is allowed, but then the hierarchy passes only if no channel sets one of its six low
    // bits.
    if (anim.numAnimatedComponents < 0) {
        Log::DefaultLogger().Warn("RE_RegisterAnimation: '%s' has a negative number of animated components (%i)", name,
            anim.numAnimatedComponents);
        return false;
    }

    // The calls follow the order of the blocks in the file, and the first failure stops the rest.
    return ReadHierarchy(anim, &text, name) && ReadBounds(anim, &text, name) && ReadBaseFrame(anim, &text, name)
        && ReadFrames(anim, &text, name);
}

} // namespace

// The text must end in a zero byte, and the animation's name must be set before the call, as the
// warnings carry it.
bool R_LoadMD5Animation(skelAnimation_t* anim, const char* contents)
{
    if (std::strncmp(contents, "MD5Version", 10) != 0) {
        Log::DefaultLogger().Warn("RE_RegisterAnimation: unknown fileid for '%s'", anim->name);
        return false;
    }
    auto* md5 = static_cast<md5Animation_t*>(Hunk_Alloc(sizeof(md5Animation_t), 0));
    // Set before the parse, so after a failure it points to a half-read record: the type, not this
    // pointer, tells whether the data can be used.
    anim->data = md5;
    // Typed only once whole: an entry left half read by a drop must not answer later
    // registrations of its name as a loaded animation.
    if (!ParseAnimation(*md5, contents, anim->name))
        return false;
    anim->type = AT_MD5;
    return true;
}
