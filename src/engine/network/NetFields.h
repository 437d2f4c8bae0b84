#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/math/MathTypes.h"

// The field tables of delta compression. A state record is a row of 32-bit slots; a table
// row names one slot (or a block of 16) and says how it travels:
//
//     bits 0          32-bit float: whole numbers in -4096..4095 as 13 bits, others raw
//     bits 1..32      unsigned integer of that width
//     bits -31..-1    signed integer of that width
//     bits 99         16 consecutive slots, each as 16 bits, behind a 16-bit change mask
//                     (player table only)
//
// The order of a table is the order on the wire, and a delta stops after the last changed
// row, so the rows that change most often belong at the front; the use counts and
// `fieldinfo` exist to find that order. Main thread only.
struct netField_t {
    std::string name;
    int32_t offset; // in bytes from the start of the record
    int32_t bits;
    int32_t useCount; // times written as changed
};

constexpr int32_t kFloatFieldBits = 0;
constexpr int32_t kArrayFieldBits = 99;
constexpr int32_t kArrayFieldSlots = 16;

constexpr int32_t kGentityNumBits = 13;
constexpr int32_t kMaxGentities = 1 << kGentityNumBits;
// The number of a removed entity; every other slot of it is 0.
constexpr int32_t kRemovedEntityNum = kMaxGentities - 1;

struct trajectory_t {
    int32_t trType;
    int32_t trTime;
    int32_t trDuration;
    vec3_t trBase;
    vec3_t trDelta;
};

// The networked state of one entity: 62 slots, `number` and the 61 rows of the entity table.
struct entityState_t {
    int32_t number;
    int32_t eType;
    int32_t eFlags;
    trajectory_t pos;
    trajectory_t apos;
    int32_t time;
    int32_t time2;
    vec3_t origin;
    vec3_t origin2;
    vec3_t angles;
    vec3_t angles2;
    int32_t otherEntityNum;
    int32_t otherEntityNum2;
    int32_t groundEntityNum;
    int32_t constantLight;
    int32_t loopSound;
    int32_t modelindex;
    int32_t modelindex2;
    int32_t clientNum;
    int32_t frame;
    int32_t solid;
    int32_t event;
    int32_t eventParm;
    int32_t eventSequence;
    int32_t events[4];
    int32_t eventParms[4];
    int32_t weapon;
    int32_t legsAnim;
    int32_t torsoAnim;
    int32_t misc;
    int32_t generic1;
    int32_t weaponAnim;
};
static_assert(sizeof(entityState_t) == 248);

constexpr int32_t kMinPlayerStateSize = 116;
constexpr int32_t kMaxPlayerStateSize = 600;

// The networked state of one player. Its layout belongs to the game module; the engine only
// knows the size the module reported, and never touches bytes past it.
struct playerState_t {
    int32_t slots[kMaxPlayerStateSize / 4];
};

constexpr int kEntityStateFieldCount = 61;
extern netField_t entityStateFields[kEntityStateFieldCount];

// The installed player table: empty until a game module reports one.
[[nodiscard]] std::span<netField_t> PlayerStateFields();
// The size of the installed player state in bytes (0 before any installation).
[[nodiscard]] int32_t PlayerStateSize();

// Installs a game module's player table and player-state size; use counts start at 0. A
// size that is not a multiple of 4 in 116..600, a row whose slot lies outside the size or
// whose width is not one of the codings, or more rows than a delta can count (255), drops
// the game with "bad playerstate netcode table" and leaves the installed table in use.
void MSG_InitNetcodeTable(std::vector<netField_t> rows, int32_t size);

// The body of "fieldinfo": both tables, busiest rows first, as table source text.
void SV_FieldInfo_f();
