// A fixed run of entity deltas, as a snapshot carries them, checked three ways: the bytes our
// writer produces are the ones kept in testdata/entity_snapshot.hex; the independent reader
// of testdata/entity_delta_reference.py, with its own field table, decodes those bytes field
// by field to the states we wrote; and our reader does too. A wrong row, offset or width in
// the engine's table, or a changed coding, fails here before any peer sees it.

#include "engine/network/DeltaState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/network/testing/ReferenceCoder.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::Hex;
using NetworkTest::TestMessage;

constexpr int kSlots = sizeof(entityState_t) / 4;
using Slots = std::array<uint32_t, kSlots>;

Slots SlotsOf(const entityState_t& state)
{
    Slots slots;
    std::memcpy(slots.data(), &state, sizeof(state));
    return slots;
}

std::string SlotsText(const entityState_t& state)
{
    std::string text;
    for (const uint32_t slot : SlotsOf(state)) {
        char word[10];
        std::snprintf(word, sizeof word, " %08x", slot);
        text += word;
    }
    return text;
}

// The name our table gives the field in a slot of the state; slot 0 is the entity number.
std::string NameOfSlot(int slot)
{
    for (int row = 0; row < kEntityStateFieldCount; row++) {
        if (entityStateFields[row].offset == slot * 4)
            return entityStateFields[row].name;
    }
    return "number";
}

struct Delta {
    const char* what;
    entityState_t from;
    entityState_t to; // what the writer is given
    bool removed = false;
    bool force = false;
    entityState_t arrives {}; // what a reader must make of it
};

// A delta of the entity from the base under another number, with nothing changed yet.
Delta Unchanged(const char* what, const entityState_t& base, int32_t number)
{
    Delta d { what, base, base };
    d.from.number = number;
    d.to = d.from;
    d.arrives = d.to;
    return d;
}

std::vector<Delta> Snapshot()
{
    std::vector<Delta> deltas;

    // Every slot changes to a small value that fits the narrowest field; in a float field
    // such a bit pattern is no whole number, so it travels as its 32 raw bits.
    Delta all = Unchanged("every field from zero", entityState_t {}, 1);
    Slots slots;
    for (int i = 0; i < kSlots; i++)
        slots[static_cast<size_t>(i)] = static_cast<uint32_t>(i + 1);
    std::memcpy(&all.to, slots.data(), sizeof(all.to));
    all.to.number = 1;
    all.arrives = all.to;
    deltas.push_back(all);

    // The widest value of each width, the float codings, changes to zero, and unchanged rows
    // before and after the last change.
    Delta wide = Unchanged("widths, floats and zeros", all.to, 2);
    wide.to.eFlags = 0xFFFFFF;
    wide.to.pos.trType = 0xFF;
    wide.to.pos.trTime = std::numeric_limits<int32_t>::min();
    wide.to.pos.trDuration = -1;
    wide.to.pos.trBase[0] = 3.0f;
    wide.to.pos.trBase[1] = -4096.0f;
    wide.to.pos.trBase[2] = 4095.0f;
    wide.to.pos.trDelta[0] = 3.25f;
    wide.to.pos.trDelta[1] = 4096.0f;
    wide.to.pos.trDelta[2] = -4097.0f;
    wide.to.apos.trBase[0] = 1.0e6f;
    wide.to.apos.trBase[1] = -0.0f;
    wide.to.apos.trDelta[2] = 0.0f;
    wide.to.time2 = 0;
    wide.to.origin[0] = -1.0f;
    wide.to.angles2[2] = 90.0f;
    wide.to.otherEntityNum = 8191;
    wide.to.otherEntityNum2 = 0;
    wide.to.groundEntityNum = 4097;
    wide.to.loopSound = 0xFF;
    wide.to.constantLight = 0x7FFFFFFF;
    wide.to.modelindex = 511;
    wide.to.modelindex2 = 256;
    wide.to.frame = 0xFFFF;
    wide.to.clientNum = 0x80;
    wide.to.solid = 0xABCDEF;
    wide.to.event = 1023;
    wide.to.eventParm = 0;
    wide.to.events[3] = 0xFE;
    wide.to.eventParms[0] = 0x81;
    wide.to.weapon = 0;
    wide.to.legsAnim = 0x3FF;
    wide.to.torsoAnim = 0x200;
    wide.to.generic1 = 0x3FE;
    wide.to.misc = 0xFFFF; // the last change: weaponAnim, the last row, stays
    wide.arrives = wide.to;
    wide.arrives.apos.trBase[1] = 0.0f; // a negative zero is sent as a zero
    deltas.push_back(wide);

    Delta removed = Unchanged("removed", all.to, 3);
    removed.removed = true;
    removed.arrives = entityState_t {};
    removed.arrives.number = kRemovedEntityNum;
    deltas.push_back(removed);

    Delta forced = Unchanged("unchanged but forced", all.to, 4);
    forced.force = true;
    deltas.push_back(forced);

    deltas.push_back(Unchanged("unchanged", all.to, 5)); // writes nothing at all

    Delta last = Unchanged("only the last row", wide.to, 8190);
    last.to.weaponAnim = 0x2A5;
    last.arrives = last.to;
    deltas.push_back(last);
    return deltas;
}

std::vector<uint8_t> Encode(const std::vector<Delta>& deltas)
{
    TestMessage m;
    for (const Delta& d : deltas)
        MSG_WriteDeltaEntity(&m.msg, &d.from, d.removed ? nullptr : &d.to, d.force);
    MSG_WriteBits(&m.msg, kRemovedEntityNum, kGentityNumBits);
    return m.Used();
}

std::string Golden()
{
    std::ifstream file(VEXMOR_SOURCE_DIR "/src/engine/network/testdata/entity_snapshot.hex");
    std::string hex;
    for (std::string word; file >> word;)
        hex += word;
    return hex;
}

std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The deltas that put anything on the wire, in their order.
std::vector<const Delta*> Sent(const std::vector<Delta>& deltas)
{
    std::vector<const Delta*> sent;
    for (const Delta& d : deltas) {
        if (d.removed || d.force || std::memcmp(&d.from, &d.to, sizeof(d.to)) != 0)
            sent.push_back(&d);
    }
    return sent;
}

TEST(EntitySnapshotGolden, OurWriterMakesTheKeptBytes)
{
    EXPECT_EQ(Hex(Encode(Snapshot())), Golden()) << "the writer's bytes changed: update the golden file only "
                                                    "when the wire format is meant to change";
}

TEST(EntitySnapshotGolden, TheReferenceReaderDecodesItFieldByField)
{
    const std::vector<Delta> deltas = Snapshot();
    std::vector<std::string> commands;
    for (const Delta& d : deltas)
        commands.push_back("B " + std::to_string(d.from.number) + SlotsText(d.from));
    const std::string golden = Golden();
    ASSERT_FALSE(golden.empty());
    commands.push_back("M " + golden);
    const std::vector<std::string> answers = NetworkTest::RunReference("entity_delta_reference.py", commands);

    size_t line = 0;
    for (const Delta* d : Sent(deltas)) {
        SCOPED_TRACE(d->what);
        const std::string number = std::to_string(d->from.number);
        if (d->removed) {
            ASSERT_LT(line, answers.size());
            EXPECT_EQ(answers[line++], number + " removed");
            continue;
        }
        const Slots expected = SlotsOf(d->arrives);
        for (int slot = 0; slot < kSlots; slot++, line++) {
            ASSERT_LT(line, answers.size());
            std::istringstream words(answers[line]);
            std::string theirNumber, value, field;
            int theirSlot = -1;
            words >> theirNumber >> theirSlot >> value >> std::ws;
            std::getline(words, field);
            SCOPED_TRACE(field);
            ASSERT_EQ(theirNumber, number);
            ASSERT_EQ(theirSlot, slot);
            EXPECT_EQ(static_cast<uint32_t>(std::stoul(value, nullptr, 16)), expected[static_cast<size_t>(slot)]);
            EXPECT_EQ(NameOfSlot(slot), field); // the name fieldinfo and the traces print
        }
    }
    EXPECT_EQ(line, answers.size());
}

TEST(EntitySnapshotGolden, OurReaderDecodesTheKeptBytes)
{
    const std::vector<Delta> deltas = Snapshot();
    std::vector<uint8_t> bytes = Bytes(Golden());
    ASSERT_FALSE(bytes.empty());
    TestMessage m;
    std::copy(bytes.begin(), bytes.end(), m.buffer.begin());
    m.msg.usedBytes = static_cast<int32_t>(bytes.size());
    MSG_BeginReading(&m.msg);
    for (const Delta* d : Sent(deltas)) {
        SCOPED_TRACE(d->what);
        const int32_t number = MSG_ReadBits(&m.msg, kGentityNumBits);
        ASSERT_EQ(number, d->from.number);
        entityState_t to;
        std::memset(&to, 0x5A, sizeof(to));
        MSG_ReadDeltaEntity(&m.msg, &d->from, &to, number);
        EXPECT_EQ(SlotsOf(to), SlotsOf(d->arrives));
    }
    EXPECT_EQ(MSG_ReadBits(&m.msg, kGentityNumBits), kRemovedEntityNum);
    EXPECT_EQ(m.msg.readPos, m.msg.usedBytes);
}

} // namespace
