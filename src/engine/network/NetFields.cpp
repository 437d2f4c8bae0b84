/*
 * Keeps the tables that tell the delta code where each field of an entity or player state lies and
 * how many bits it takes. The entity table is fixed at compile time, while the player table
 * arrives at run time through MSG_InitNetcodeTable, which checks it before replacing the current
 * one. Other code reads the player table and its size through accessors, and SV_FieldInfo_f prints
 * both tables by use count.
 */
#include "engine/network/NetFields.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/network/detail/DeltaTrace.h"

// The row's name is the member's designator as written, which is also what fieldinfo prints.
#define NETF(member, bits) {#member, static_cast<int32_t>(offsetof(entityState_t, member)), bits, 0}

// Wire order: changing it breaks every peer.
netField_t entityStateFields[kEntityStateFieldCount] = {
    NETF(eType, 8),
    NETF(eFlags, 24),
    NETF(pos.trType, 8),
    NETF(pos.trTime, 32),
    NETF(pos.trDuration, 32),
    NETF(pos.trBase[ 0 ], 0),
    NETF(pos.trBase[ 1 ], 0),
    NETF(pos.trBase[ 2 ], 0),
    NETF(pos.trDelta[ 0 ], 0),
    NETF(pos.trDelta[ 1 ], 0),
    NETF(pos.trDelta[ 2 ], 0),
    NETF(apos.trType, 8),
    NETF(apos.trTime, 32),
    NETF(apos.trDuration, 32),
    NETF(apos.trBase[ 0 ], 0),
    NETF(apos.trBase[ 1 ], 0),
    NETF(apos.trBase[ 2 ], 0),
    NETF(apos.trDelta[ 0 ], 0),
    NETF(apos.trDelta[ 1 ], 0),
    NETF(apos.trDelta[ 2 ], 0),
    NETF(time, 32),
    NETF(time2, 32),
    NETF(origin[ 0 ], 0),
    NETF(origin[ 1 ], 0),
    NETF(origin[ 2 ], 0),
    NETF(origin2[ 0 ], 0),
    NETF(origin2[ 1 ], 0),
    NETF(origin2[ 2 ], 0),
    NETF(angles[ 0 ], 0),
    NETF(angles[ 1 ], 0),
    NETF(angles[ 2 ], 0),
    NETF(angles2[ 0 ], 0),
    NETF(angles2[ 1 ], 0),
    NETF(angles2[ 2 ], 0),
    NETF(otherEntityNum, kGentityNumBits),
    NETF(otherEntityNum2, kGentityNumBits),
    NETF(groundEntityNum, kGentityNumBits),
    NETF(loopSound, 8),
    NETF(constantLight, 32),
    NETF(modelindex, 9),
    NETF(modelindex2, 9),
    NETF(frame, 16),
    NETF(clientNum, 8),
    NETF(solid, 24),
    NETF(event, 10),
    NETF(eventParm, 8),
    NETF(eventSequence, 8),
    NETF(events[ 0 ], 8),
    NETF(events[ 1 ], 8),
    NETF(events[ 2 ], 8),
    NETF(events[ 3 ], 8),
    NETF(eventParms[ 0 ], 8),
    NETF(eventParms[ 1 ], 8),
    NETF(eventParms[ 2 ], 8),
    NETF(eventParms[ 3 ], 8),
    NETF(weapon, 8),
    NETF(legsAnim, 10),
    NETF(torsoAnim, 10),
    NETF(generic1, 10),
    NETF(misc, 16),
    NETF(weaponAnim, 10),
};

#undef NETF

namespace {

// lc travels in 8 bits.
constexpr size_t kMaxPlayerStateFields = 255;

// Empty until the first table is installed. It is replaced together with the size below, against
// which its offsets were checked.
std::vector<netField_t> g_playerStateFields;
int32_t g_playerStateSize = 0;

// Offsets are multiples of 4, and so is the size, which the caller checks first. A plain row
// therefore fits whenever its offset is below the size: the last one accepted is size - 4. An
// array row spans kArrayFieldSlots values of 4 bytes, so it is tested separately.
bool IsValidRow(const netField_t& row, int32_t size)
{
    if (row.offset < 0 || row.offset % 4 != 0)
        return false;
    if (row.bits == kArrayFieldBits)
        return row.offset <= size - kArrayFieldSlots * 4;
    return row.bits >= -31 && row.bits <= 32 && row.offset < size;
}

void PrintTable(std::span<const netField_t> table, const char* title, const char* opening, const char* rowFormat)
{
    // Sorts row numbers and not the table, whose order is the wire order. Rows with equal counts
    // keep that order: counts 3, 7, 7 print as rows 1, 2, 0.
    std::vector<size_t> order(table.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return table[a].useCount > table[b].useCount; });
    Cmd::CmdBase::Print(title);
    Cmd::CmdBase::Print(opening);
    for (size_t row : order)
        Cmd::CmdBase::Print(rowFormat, table[row].name, table[row].bits);
    Cmd::CmdBase::Print("};");
}

} // namespace

namespace Net::detail {

const Log::Logger& UnsuppressedDefaultLogger()
{
    static const Log::Logger logger = Log::DefaultLogger().WithoutSuppression();
    return logger;
}

int ShowNetLevel()
{
    // The client owns cl_shownet but sits above this library. Every delta reads the level,
    // so it is taken from the cvar's fixed view, made here if the client has not registered
    // it yet, rather than looked up by name each time.
    static LegacyCvar* const showNet = Cvar_Get("cl_shownet", "0", 0);
    return showNet->intValue;
}

} // namespace Net::detail

// The view is into the current vector, so installing another table invalidates it.
std::span<netField_t> PlayerStateFields()
{
    return g_playerStateFields;
}

int32_t PlayerStateSize()
{
    return g_playerStateSize;
}

// The checks rely on Sys::Drop not returning. They all come before the assignments, so a rejected
// table leaves the previous one in use.
void MSG_InitNetcodeTable(std::vector<netField_t> rows, int32_t size)
{
    if (size % 4 != 0 || size < kMinPlayerStateSize || size > kMaxPlayerStateSize)
        Sys::Drop("bad playerstate netcode table");
    // A count of 256 would no longer fit the 8 bits it is sent in.
    if (rows.size() > kMaxPlayerStateFields)
        Sys::Drop("bad playerstate netcode table");
    for (const netField_t& row : rows) {
        if (!IsValidRow(row, size))
            Sys::Drop("bad playerstate netcode table");
    }
    // Counts start over, whatever the caller's rows contained.
    for (netField_t& row : rows)
        row.useCount = 0;
    g_playerStateFields = std::move(rows);
    g_playerStateSize = size;
}

void SV_FieldInfo_f()
{
    // The format must take the name first and the bits second, as PrintTable passes them.
    PrintTable(entityStateFields, "Entitystate fields in order of priority", "netField_t entityStateFields[] = {",
        "{ NETF (%s), %i },");
    PrintTable(g_playerStateFields, "Playerstate fields in order of priority", "netField_t playerStateFields[] = {",
        "{ PSF(%s), %i },");
}
