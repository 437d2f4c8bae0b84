#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"
#include "engine/core/string/CString.h"

enum animType_t : int {
    AT_BAD = 0, // the default entry, or a load that failed
    AT_MD5 = 1,
    AT_IQM = 2,
};

inline constexpr int kMaxAnimations = 4096;
inline constexpr int kMD5AnimVersion = 10;

// Bits of md5Channel_t::componentsBits: which base values a frame replaces.
enum : uint8_t {
    COMPONENT_BIT_TX = 1 << 0,
    COMPONENT_BIT_TY = 1 << 1,
    COMPONENT_BIT_TZ = 1 << 2,
    COMPONENT_BIT_QX = 1 << 3,
    COMPONENT_BIT_QY = 1 << 4,
    COMPONENT_BIT_QZ = 1 << 5,
};

struct md5Channel_t {
    char name[MAX_QPATH];
    // Wider than a byte, as the count below, so that 256-joint skeletons keep their values.
    int16_t parentIndex; // -1 for a root
    uint8_t componentsBits;
    uint16_t componentsOffset; // the channel's first value in a frame's components
    vec3_t baseOrigin;
    quat_t baseQuat;
};

struct md5FrameInfo_t {
    vec3_t bounds[2];
    float* components;
};

struct md5Animation_t {
    uint16_t numFrames;
    md5FrameInfo_t* frames;
    uint16_t numChannels;
    md5Channel_t* channels;
    int16_t frameRate;
    int numAnimatedComponents;
};

struct skelAnimation_t {
    char name[MAX_QPATH];
    animType_t type;
    int index; // its own handle
    void* data; // md5Animation_t for AT_MD5, IQAnim_t for AT_IQM
};

struct AnimationTable {
    skelAnimation_t* animations[kMaxAnimations] {};
    int numAnimations = 0;
};

[[nodiscard]] AnimationTable& R_AnimationTable();

// Renderer start: empties the table and appends "<default animation>", handle 0.
void R_InitAnimations();

// A zeroed hunk record appended with its index and name (cut to 63 characters); the callers
// test the table's limit first.
[[nodiscard]] skelAnimation_t* R_AllocAnimation(const char* name);

// 0 for a name that did not load, now or before; a name registered before, in any case,
// gives its first handle.
[[nodiscard]] int RE_RegisterAnimation(const char* name);

struct IQAnim_t;
// An animation of an IQM model, registered by its loader: no file is read. 0 for a name that
// is bad or did not load.
[[nodiscard]] int RE_RegisterAnimationIQM(const char* name, IQAnim_t* data);

// Out-of-range handles warn and give entry 0.
[[nodiscard]] skelAnimation_t* R_GetAnimationByHandle(int handle);

// 0 for anything but a loaded animation.
[[nodiscard]] int RE_AnimNumFrames(int handle);
[[nodiscard]] int RE_AnimFrameRate(int handle);

// "listAnimations".
void R_ListAnimationsCmd();
