#include "engine/network/DeltaState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include <emmintrin.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/string/Format.h"
#include "engine/network/detail/BitRuns.h"
#include "engine/network/detail/DeltaTrace.h"
#include "engine/network/detail/FixedCode.h"
#include "engine/network/detail/PackedBits.h"

namespace {

constexpr int32_t kFloatIntBits = 13;
constexpr int32_t kFloatIntBias = 1 << (kFloatIntBits - 1);

// The most bits an entity delta takes: the number (5 raw bits and a code), two flags, the
// row count (a code), then per row two flags, the float flag and up to four codes.
constexpr int64_t kMostEntityDeltaBits
    = 5 + HuffFixedCode::kMaxTableBits + 2 + HuffFixedCode::kMaxTableBits
    + int64_t{kEntityStateFieldCount} * (3 + 4 * HuffFixedCode::kMaxTableBits);

using Net::detail::ReadBits;

// The slots are read and written as 32-bit patterns whatever their type.
[[gnu::always_inline]] inline int32_t LoadSlot(const void* record, int32_t offset)
{
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(value));
    return value;
}

[[gnu::always_inline]] inline void StoreSlot(void* record, int32_t offset, int32_t value)
{
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

// Whether a float goes as a whole number of kFloatIntBits bits, and that number.
struct ShortFloat {
    bool isShort;
    int32_t value; // meaningful when isShort
};

ShortFloat ToShortFloat(float value)
{
    // NaN fails both range comparisons. The conversion instruction gives a defined result
    // for any input, so all three tests are made without a branch.
    const int32_t whole = _mm_cvttss_si32(_mm_set_ss(value));
    const bool isShort = (value >= -kFloatIntBias) & (value < kFloatIntBias) & (value == static_cast<float>(whole));
    return { isShort, whole };
}

void WriteFloat(msg_t* msg, int32_t slot)
{
    const ShortFloat whole = ToShortFloat(std::bit_cast<float>(slot));
    if (whole.isShort) {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, whole.value + kFloatIntBias, kFloatIntBits);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, slot, 32);
}

// Traces are gathered into one line per delta; nothing is built while they are off.
class Trace {
public:
    explicit Trace(bool on)
        : m_on(on)
    {
    }
    [[nodiscard]] bool On() const { return m_on; }
    template <typename... Args>
    void Add(const char* format, const Args&... args)
    {
        if (m_on)
            m_line += Str::Format(format, args...);
    }
    void Emit() const
    {
        if (m_on)
            Net::detail::UnsuppressedDefaultLogger().Notice(m_line);
    }

private:
    bool m_on;
    std::string m_line;
};

// Reached only after a 1-bit read, which in out-of-band mode drops the game: the stream is
// packed, so flags are read as raw bits.
template <typename Reader>
int32_t ReadFloat(Reader& in, const netField_t& field, Trace& trace)
{
    if (in.Raw(1) == 0) {
        const int32_t whole = in.Value(kFloatIntBits) - kFloatIntBias;
        trace.Add("%s:%i ", field.name, whole);
        return std::bit_cast<int32_t>(static_cast<float>(whole));
    }
    const int32_t slot = in.Value(32);
    trace.Add("%s:%f ", field.name, std::bit_cast<float>(slot));
    return slot;
}

// A float or integer row's value after its flags.
template <typename Reader>
int32_t ReadValue(Reader& in, const netField_t& field, Trace& trace)
{
    if (field.bits == kFloatFieldBits)
        return ReadFloat(in, field, trace);
    const int32_t value = in.Value(field.bits);
    trace.Add("%s:%i ", field.name, value);
    return value;
}

bool TracesEntities(int level)
{
    return level == -1 || level >= 2;
}

bool TracesPlayers(int level)
{
    return level == -2 || level >= 2;
}

const entityState_t kZeroEntity{};

// Slots read under any type: the records mix floats and integers.
using AliasedSlot [[gnu::may_alias]] = int32_t;
constexpr int kEntitySlots = sizeof(entityState_t) / 4;

// The rows' order is nearly that of the slots, one place lower, so the changed slots become
// changed rows by a few masked shifts: the slots of each distance between slot and row form
// one group.
struct SlotShift {
    uint64_t slots;
    int distance; // slot minus row
    int down; // the distance when the row lies below the slot, else 0
    int up; // minus the distance when it lies above, else 0
};
struct SlotRowMap {
    std::array<SlotShift, kEntitySlots> groups;
    int count;
};

const SlotRowMap& EntitySlotRowMap()
{
    static const SlotRowMap map = [] {
        SlotRowMap built{};
        for (int row = 0; row < kEntityStateFieldCount; row++) {
            const int slot = entityStateFields[row].offset / 4;
            const int distance = slot - row;
            int group = 0;
            while (group < built.count && built.groups[static_cast<size_t>(group)].distance != distance)
                group++;
            SlotShift& shift = built.groups[static_cast<size_t>(group)];
            shift.distance = distance;
            shift.down = std::max(distance, 0);
            shift.up = std::max(-distance, 0);
            shift.slots |= uint64_t{1} << slot;
            built.count = std::max(built.count, group + 1);
        }
        return built;
    }();
    return map;
}

// Bit r set for each row r whose slot differs.
uint64_t ChangedEntityRows(const entityState_t* from, const entityState_t* to)
{
    static_assert(kEntitySlots == 62, "15 vectors of four slots and two slots");
    const auto* a = reinterpret_cast<const uint8_t*>(from);
    const auto* b = reinterpret_cast<const uint8_t*>(to);
    auto equal = [&](int vector) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * vector));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * vector));
        return _mm_cmpeq_epi32(x, y);
    };
    // Four vectors' results narrowed to a byte a slot (all ones stay all ones), so one mask
    // instruction gives sixteen slots.
    auto equalSlots = [&](int first, int last) {
        const __m128i low = _mm_packs_epi32(equal(first), equal(first + 1));
        const __m128i high = _mm_packs_epi32(equal(first + 2), equal(last));
        return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))));
    };
    uint64_t same = equalSlots(0, 3) | equalSlots(4, 7) << 16 | equalSlots(8, 11) << 32;
    same |= (equalSlots(12, 14) & 0xFFF) << 48; // the last vector stands in twice
    uint64_t slots = ~same & ((uint64_t{1} << 60) - 1);
    const auto* aSlots = reinterpret_cast<const AliasedSlot*>(from);
    const auto* bSlots = reinterpret_cast<const AliasedSlot*>(to);
    slots |= static_cast<uint64_t>(aSlots[60] != bSlots[60]) << 60;
    slots |= static_cast<uint64_t>(aSlots[61] != bSlots[61]) << 61;
    // The number's slot is in no group.
    const SlotRowMap& map = EntitySlotRowMap();
    uint64_t rows = 0;
    for (int group = 0; group < map.count; group++) {
        const SlotShift& shift = map.groups[static_cast<size_t>(group)];
        rows |= (slots & shift.slots) >> shift.down << shift.up;
    }
    return rows;
}
const playerState_t kZeroPlayer{};

bool IsPastEnd(const msg_t* msg)
{
    return msg->readPos > msg->usedBytes;
}

} // namespace

namespace {

// A changed row: its flags, lowest first, and the value behind them.
//     0b01   zero (both zeros of a float, so -0.0 arrives as +0.0), no value
//     0b11   integer, its value in its width
//     0b011  float, as a short whole number
//     0b111  float, whole (a NaN compares unequal to everything and goes whole)
struct RowCode {
    uint32_t flags;
    int count;
    uint32_t value;
    int32_t bits; // as MSG_WriteBits takes them; 0 for no value
};

// A changed row's code. Floats: both zeros compare equal to 0 and go as the 0 flag, so
// -0.0 arrives as +0.0; a NaN compares unequal to everything and goes whole.
[[gnu::always_inline]] inline RowCode CodeRow(int32_t bits, int32_t slot)
{
    if (bits == kFloatFieldBits) {
        if (std::bit_cast<float>(slot) == 0.0f)
            return { 0b01, 2, 0, 0 };
        const ShortFloat whole = ToShortFloat(std::bit_cast<float>(slot));
        if (whole.isShort)
            return { 0b011, 3, static_cast<uint32_t>(whole.value + kFloatIntBias), kFloatIntBits };
        return { 0b111, 3, static_cast<uint32_t>(slot), 32 };
    }
    if (slot == 0)
        return { 0b01, 2, 0, 0 };
    return { 0b11, 2, static_cast<uint32_t>(slot), bits };
}

// The entity delta of to against a base whose rows differ in changed, through either writer.
template <typename Writer>
void WriteDeltaEntity(Writer& out, const entityState_t* to, uint64_t changed)
{
    out.Value(to->number, kGentityNumBits);
    if (changed == 0) {
        out.Raw(0b00, 2); // not removed, no changes
        return;
    }
    const int lastChanged = 64 - std::countl_zero(changed);
    out.Row(0, 0b10, 2, static_cast<uint32_t>(lastChanged), 8); // not removed (0), changes (1), lowest bit first
    int row = 0;
    for (uint64_t rows = changed; rows != 0; rows &= rows - 1) {
        const int next = std::countr_zero(rows);
        netField_t& field = entityStateFields[next];
        field.useCount++;
        const RowCode code = CodeRow(field.bits, LoadSlot(to, field.offset));
        out.Row(next - row, code.flags, code.count, code.value, code.bits); // after the unchanged rows
        row = next + 1;
    }
}

} // namespace

void MSG_WriteDeltaEntity(msg_t* msg, const entityState_t* from, const entityState_t* to, bool force)
{
    if (!to) {
        if (!from)
            return;
        if (TracesEntities(Net::detail::ShowNetLevel()))
            Net::detail::UnsuppressedDefaultLogger().Notice("W|%3i: #%-3i remove", msg->usedBytes, from->number);
        MSG_WriteBits(msg, from->number, kGentityNumBits);
        MSG_WriteBits(msg, 1, 1);
        return;
    }
    if (static_cast<uint32_t>(to->number) >= static_cast<uint32_t>(kMaxGentities))
        Sys::Error("MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
    if (!from)
        from = &kZeroEntity;

    const uint64_t changed = ChangedEntityRows(from, to);
    if (changed == 0 && !force)
        return;
    if (Net::detail::BitRunWriter::IsDirect(msg, kMostEntityDeltaBits)) [[likely]] {
        Net::detail::BitRunWriter::Stage stage;
        Net::detail::BitRunWriter out(msg, stage);
        WriteDeltaEntity(out, to, changed);
        return;
    }
    Net::detail::MessageBitWriter out(msg);
    WriteDeltaEntity(out, to, changed);
}

namespace {

// A row as the entity coder lays out its value, read off the table once.
struct EntityRowShape {
    uint8_t slot;
    uint8_t isFloat;
    uint8_t raw; // bits before the coded bytes
    uint8_t bytes; // coded bytes
};

const std::array<EntityRowShape, kEntityStateFieldCount>& EntityRowShapes()
{
    static const std::array<EntityRowShape, kEntityStateFieldCount> shapes = [] {
        std::array<EntityRowShape, kEntityStateFieldCount> built{};
        for (int row = 0; row < kEntityStateFieldCount; row++) {
            const netField_t& field = entityStateFields[row];
            const int width = field.bits == kFloatFieldBits ? 32 : field.bits;
            built[static_cast<size_t>(row)] = { static_cast<uint8_t>(field.offset / 4),
                static_cast<uint8_t>(field.bits == kFloatFieldBits), static_cast<uint8_t>(width & 7),
                static_cast<uint8_t>(width >> 3) };
        }
        return built;
    }();
    return shapes;
}

// The rows of an entity delta without traces, where every read is direct: each row is taken
// apart from one peek at the stream after its change flag.
void ReadEntityRowsDirect(Net::detail::BitRunReader& in, entityState_t* to, int lastChanged)
{
    const std::array<EntityRowShape, kEntityStateFieldCount>& shapes = EntityRowShapes();
    int row = 0;
    while (row < lastChanged) {
        uint64_t bits = in.Peek();
        const int step = std::min(lastChanged - row, 56);
        const int zeros = std::countr_zero(bits | uint64_t{1} << step);
        if (zeros == step) {
            in.Skip(step);
            row += step;
            continue;
        }
        row += zeros;
        in.Skip(zeros + 1);
        bits = in.Peek();
        const EntityRowShape shape = shapes[static_cast<size_t>(row)];
        uint32_t value = 0;
        int used = 1; // the zero flag
        if ((bits & 1) != 0) {
            if (!shape.isFloat) {
                value = Net::detail::DecodePackedBytes(bits >> 1, shape.raw, shape.bytes, used);
            } else if ((bits & 2) == 0) {
                used = 2;
                const auto whole = static_cast<int32_t>(Net::detail::DecodePackedBytes(bits >> 2, kFloatIntBits & 7, 1, used));
                value = std::bit_cast<uint32_t>(static_cast<float>(whole - kFloatIntBias));
            } else {
                used = 2;
                value = Net::detail::DecodePackedBytes(bits >> 2, 0, 4, used);
            }
        }
        in.Skip(used);
        StoreSlot(to, 4 * shape.slot, static_cast<int32_t>(value));
        row++;
    }
}

// The entity delta after its number, through either reader.
template <typename Reader>
void ReadDeltaEntity(Reader& in, msg_t* msg, const entityState_t* from, entityState_t* to, int32_t number, int level)
{
    // The number was read just before the call.
    const int32_t startBit = in.BitPos() - kGentityNumBits;
    if (in.Flag() == 1) {
        *to = {};
        to->number = kRemovedEntityNum;
        if (TracesEntities(level))
            Net::detail::UnsuppressedDefaultLogger().Notice("%3i: #%-3i remove", in.ReadPos(), number);
        return;
    }
    if (in.Flag() == 0) {
        *to = *from;
        to->number = number;
        return;
    }

    const int32_t lastChanged = in.Value(8);
    if (in.ReadPos() > msg->usedBytes || lastChanged > kEntityStateFieldCount)
        Sys::Drop("invalid entityState field count");

    *to = *from;
    to->number = number;
    if constexpr (std::is_same_v<Reader, Net::detail::BitRunReader>) {
        if (!TracesEntities(level)) {
            ReadEntityRowsDirect(in, to, lastChanged);
            return;
        }
    }
    Trace trace(TracesEntities(level));
    trace.Add("%3i: #%-3i ", in.ReadPos(), number);
    for (int row = 0; row < lastChanged; row++) {
        row += in.SkipZeroFlags(lastChanged - row);
        if (row == lastChanged)
            break;
        const netField_t& field = entityStateFields[row];
        if (in.Raw(1) == 0) { // zero
            StoreSlot(to, field.offset, 0);
            continue;
        }
        StoreSlot(to, field.offset, ReadValue(in, field, trace));
    }
    trace.Add(" (%i bits)", in.BitPos() - startBit);
    trace.Emit();
}

} // namespace

void MSG_ReadDeltaEntity(msg_t* msg, const entityState_t* from, entityState_t* to, int32_t number)
{
    if (static_cast<uint32_t>(number) >= static_cast<uint32_t>(kMaxGentities))
        Sys::Drop("Bad delta entity number: %i", number);
    if (!from)
        from = &kZeroEntity;
    const int level = Net::detail::ShowNetLevel();
    // The writer's bound covers the reader's too: it counts the number as well, and a row's
    // flags and value take the same bits in either direction.
    if (Net::detail::BitRunReader::IsDirect(msg, kMostEntityDeltaBits)) [[likely]] {
        Net::detail::BitRunReader in(msg);
        ReadDeltaEntity(in, msg, from, to, number, level);
        return;
    }
    Net::detail::MessageBitReader in(msg);
    ReadDeltaEntity(in, msg, from, to, number, level);
}

void MSG_WriteDeltaPlayerstate(msg_t* msg, const playerState_t* from, const playerState_t* to)
{
    std::span<netField_t> fields = PlayerStateFields();
    if (PlayerStateSize() == 0)
        Sys::Drop("no netcode table");
    if (!from)
        from = &kZeroPlayer;
    const int32_t startBit = msg->bitPos;
    Trace trace(TracesPlayers(Net::detail::ShowNetLevel()));
    trace.Add("W|%3i: playerstate ", msg->usedBytes);

    int lastChanged = 0;
    for (size_t row = 0; row < fields.size(); row++) {
        netField_t& field = fields[row];
        const int32_t slots = field.bits == kArrayFieldBits ? kArrayFieldSlots : 1;
        bool changed = false;
        for (int32_t k = 0; k < slots; k++)
            changed |= LoadSlot(from, field.offset + 4 * k) != LoadSlot(to, field.offset + 4 * k);
        if (changed) {
            field.useCount++;
            lastChanged = static_cast<int>(row) + 1;
        }
    }

    MSG_WriteBits(msg, lastChanged, 8);
    for (int row = 0; row < lastChanged; row++) {
        const netField_t& field = fields[row];
        if (field.bits == kArrayFieldBits) {
            int32_t mask = 0;
            for (int32_t k = 0; k < kArrayFieldSlots; k++) {
                if (LoadSlot(from, field.offset + 4 * k) != LoadSlot(to, field.offset + 4 * k))
                    mask |= 1 << k;
            }
            if (mask == 0) {
                MSG_WriteBits(msg, 0, 1);
                continue;
            }
            MSG_WriteBits(msg, 1, 1);
            MSG_WriteBits(msg, mask, 16);
            for (int32_t k = 0; k < kArrayFieldSlots; k++) {
                if (mask & (1 << k))
                    MSG_WriteBits(msg, LoadSlot(to, field.offset + 4 * k), 16);
            }
            continue;
        }
        const int32_t slot = LoadSlot(to, field.offset);
        if (LoadSlot(from, field.offset) == slot) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        if (field.bits == kFloatFieldBits)
            WriteFloat(msg, slot);
        else
            MSG_WriteBits(msg, slot, field.bits);
    }
    trace.Add(" (%i bits)", msg->bitPos - startBit);
    trace.Emit();
}

void MSG_ReadDeltaPlayerstate(msg_t* msg, const playerState_t* from, playerState_t* to)
{
    std::span<netField_t> fields = PlayerStateFields();
    const int32_t size = PlayerStateSize();
    if (size == 0)
        Sys::Drop("no netcode table");
    if (!from)
        from = &kZeroPlayer;
    std::memmove(to, from, static_cast<size_t>(size));

    const int32_t startBit = msg->bitPos;
    const int level = Net::detail::ShowNetLevel();
    Trace trace(TracesPlayers(level));
    trace.Add("%3i: playerstate ", msg->readPos);

    const int32_t lastChanged = MSG_ReadBits(msg, 8);
    if (IsPastEnd(msg) || lastChanged > static_cast<int32_t>(fields.size()))
        Sys::Drop("invalid playerState field count");

    for (int row = 0; row < lastChanged; row++) {
        const netField_t& field = fields[row];
        if (MSG_ReadBits(msg, 1) == 0)
            continue;
        if (field.bits == kArrayFieldBits) {
            if (level == 4)
                trace.Add("%s ", field.name);
            const int32_t mask = MSG_ReadShort(msg);
            for (int32_t k = 0; k < kArrayFieldSlots; k++) {
                if (mask & (1 << k))
                    StoreSlot(to, field.offset + 4 * k, MSG_ReadShort(msg));
            }
            continue;
        }
        Net::detail::MessageBitReader in(msg);
        StoreSlot(to, field.offset, ReadValue(in, field, trace));
    }
    trace.Add(" (%i bits)", msg->bitPos - startBit);
    trace.Emit();
}
