// Packed message coding against zlib (level 1) and memcpy on the same snapshot payloads.
//
// A payload is the field sequence of one server snapshot: header longs and bytes, a player
// state delta and 8 to 64 entity deltas (13-bit entity numbers, change bits, field values of
// the widths the delta coder uses, end marker 8191). The packed coder writes the fields with
// their widths; zlib and memcpy get the same fields laid out byte-aligned, little-endian, each
// in whole bytes, as a byte-aligned protocol would send them. Throughput is counted in those
// byte-aligned payload bytes for every case.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/network/Message.h"

namespace {

constexpr int kPayloads = 10000;

struct Field {
    int32_t value;
    int32_t bits;
};

struct Payload {
    std::vector<Field> fields;
    std::vector<uint8_t> bytes; // the byte-aligned form
};

void Add(Payload& payload, int32_t value, int32_t bits)
{
    payload.fields.push_back({value, bits});
    const int width = bits < 0 ? -bits : bits;
    for (int i = 0; i < (width + 7) / 8; i++)
        payload.bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// One changed field as the delta coder sends it: small integral floats in 13 bits, other
// floats as their 32 bits, integers in their table width.
void AddFieldValue(Payload& payload, std::mt19937& random)
{
    switch (random() % 5) {
    case 0: Add(payload, static_cast<int32_t>(random() % 8192), 13); break; // integral float
    case 1: {
        const float f = static_cast<float>(random() % 100000) / 7.0f;
        int32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        Add(payload, bits, 32);
        break;
    }
    case 2: Add(payload, static_cast<int32_t>(random() % 256), 8); break;
    case 3: Add(payload, static_cast<int32_t>(random() % 1024), 10); break;
    default: Add(payload, static_cast<int32_t>(random() % 4000) - 2000, -16); break;
    }
}

Payload MakeSnapshot(std::mt19937& random)
{
    Payload payload;
    Add(payload, static_cast<int32_t>(random() % 1000), 32); // reliable acknowledge
    Add(payload, 7, 8); // snapshot opcode
    Add(payload, 100000 + static_cast<int32_t>(random() % 100000), 32); // server time
    Add(payload, 1, 8); // delta frame
    Add(payload, 0, 8); // flags
    Add(payload, 4, 8); // area mask length
    for (int i = 0; i < 4; i++)
        Add(payload, i == 0 ? 0xFF : 0, 8);

    const int playerFields = 10 + static_cast<int>(random() % 20);
    Add(payload, playerFields, 8);
    for (int i = 0; i < playerFields; i++) {
        const bool changed = random() % 3 == 0;
        Add(payload, changed, 1);
        if (changed)
            AddFieldValue(payload, random);
    }
    Add(payload, 0, 1); // no array changes

    const int entities = 8 + static_cast<int>(random() % 57);
    int32_t number = 0;
    for (int e = 0; e < entities; e++) {
        number += 1 + static_cast<int32_t>(random() % 8);
        Add(payload, number, 13);
        Add(payload, 0, 1); // not removed
        Add(payload, 1, 1); // has a delta
        const int lastChanged = 1 + static_cast<int>(random() % 24);
        Add(payload, lastChanged, 8);
        for (int f = 0; f < lastChanged; f++) {
            const bool changed = f == lastChanged - 1 || random() % 4 == 0;
            Add(payload, changed, 1);
            if (changed)
                AddFieldValue(payload, random);
        }
    }
    Add(payload, 8191, 13); // end of entities
    Add(payload, 8, 8); // end of message
    return payload;
}

const std::vector<Payload>& Payloads()
{
    static const std::vector<Payload> payloads = [] {
        std::mt19937 random(143);
        std::vector<Payload> all;
        for (int i = 0; i < kPayloads; i++)
            all.push_back(MakeSnapshot(random));
        return all;
    }();
    return payloads;
}

int64_t PayloadBytes()
{
    int64_t total = 0;
    for (const Payload& p : Payloads())
        total += static_cast<int64_t>(p.bytes.size());
    return total;
}

void SetCounters(benchmark::State& state, int64_t encodedBytes)
{
    state.SetBytesProcessed(state.iterations() * PayloadBytes());
    state.counters["payload_bytes"] = static_cast<double>(PayloadBytes()) / kPayloads;
    state.counters["encoded_bytes"] = static_cast<double>(encodedBytes) / kPayloads;
}

// Fields: each value with its width, as the snapshot writer sends it. Bytes: the byte-aligned
// form through MSG_WriteData / MSG_ReadData, the cost of the Huffman code by itself.
enum class Form { Fields, Bytes };

void WritePayload(msg_t* msg, const Payload& payload, Form form)
{
    switch (form) {
    case Form::Fields:
        for (const Field& f : payload.fields)
            MSG_WriteBits(msg, f.value, f.bits);
        return;
    case Form::Bytes:
        MSG_WriteData(msg, payload.bytes.data(), static_cast<int32_t>(payload.bytes.size()));
        return;
    }
}

int32_t ReadPayload(msg_t* msg, const Payload& payload, Form form, uint8_t* scratch)
{
    int32_t sum = 0;
    switch (form) {
    case Form::Fields:
        for (const Field& f : payload.fields)
            sum += MSG_ReadBits(msg, f.bits);
        return sum;
    case Form::Bytes:
        MSG_ReadData(msg, scratch, static_cast<int32_t>(payload.bytes.size()));
        return scratch[0];
    }
    return sum;
}

// Every payload written into its own message, once.
std::vector<std::vector<uint8_t>> PackedForms(Form form)
{
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> buffer(kMaxMsgLen);
    msg_t msg;
    for (const Payload& payload : Payloads()) {
        MSG_Init(&msg, buffer.data());
        WritePayload(&msg, payload, form);
        all.emplace_back(buffer.begin(), buffer.begin() + msg.usedBytes);
    }
    return all;
}

void BM_PackedWrite(benchmark::State& state, Form form)
{
    std::vector<uint8_t> buffer(kMaxMsgLen);
    msg_t msg;
    int64_t encoded = 0;
    for (auto _ : state) {
        encoded = 0;
        for (const Payload& payload : Payloads()) {
            MSG_Init(&msg, buffer.data());
            WritePayload(&msg, payload, form);
            encoded += msg.usedBytes;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    SetCounters(state, encoded);
}
BENCHMARK_CAPTURE(BM_PackedWrite, fields, Form::Fields)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackedWrite, bytes, Form::Bytes)->Unit(benchmark::kMillisecond);

void BM_PackedRead(benchmark::State& state, Form form)
{
    std::vector<std::vector<uint8_t>> forms = PackedForms(form);
    int64_t encoded = 0;
    for (const auto& coded : forms)
        encoded += static_cast<int64_t>(coded.size());
    std::vector<uint8_t> scratch(kMaxMsgLen);
    for (auto _ : state) {
        int32_t sum = 0;
        size_t index = 0;
        for (const Payload& payload : Payloads()) {
            std::vector<uint8_t>& coded = forms[index++];
            // Read in place, as the channel reads a received packet.
            msg_t msg;
            MSG_Init(&msg, coded.data(), static_cast<int32_t>(coded.size()));
            msg.usedBytes = msg.maxsize;
            sum += ReadPayload(&msg, payload, form, scratch.data());
        }
        benchmark::DoNotOptimize(sum);
    }
    SetCounters(state, encoded);
}
BENCHMARK_CAPTURE(BM_PackedRead, fields, Form::Fields)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PackedRead, bytes, Form::Bytes)->Unit(benchmark::kMillisecond);

// One deflate stream, reset for each payload, as a sender would keep one per connection; the
// stream's set-up cost is not counted.
void BM_ZlibCompress(benchmark::State& state)
{
    std::vector<uint8_t> out(compressBound(kMaxMsgLen));
    z_stream stream{};
    deflateInit(&stream, 1);
    int64_t encoded = 0;
    for (auto _ : state) {
        encoded = 0;
        for (const Payload& payload : Payloads()) {
            deflateReset(&stream);
            stream.next_in = const_cast<Bytef*>(payload.bytes.data());
            stream.avail_in = static_cast<uInt>(payload.bytes.size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, Z_FINISH);
            encoded += static_cast<int64_t>(stream.total_out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    deflateEnd(&stream);
    SetCounters(state, encoded);
}
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> forms;
    int64_t encoded = 0;
    for (const Payload& payload : Payloads()) {
        std::vector<uint8_t> out(compressBound(payload.bytes.size()));
        uLongf length = out.size();
        compress2(out.data(), &length, payload.bytes.data(), payload.bytes.size(), 1);
        out.resize(length);
        encoded += static_cast<int64_t>(length);
        forms.push_back(std::move(out));
    }
    std::vector<uint8_t> back(kMaxMsgLen);
    z_stream stream{};
    inflateInit(&stream);
    for (auto _ : state) {
        for (auto& form : forms) {
            inflateReset(&stream);
            stream.next_in = form.data();
            stream.avail_in = static_cast<uInt>(form.size());
            stream.next_out = back.data();
            stream.avail_out = static_cast<uInt>(back.size());
            inflate(&stream, Z_FINISH);
            benchmark::DoNotOptimize(back.data());
        }
    }
    inflateEnd(&stream);
    SetCounters(state, encoded);
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> out(kMaxMsgLen);
    for (auto _ : state) {
        for (const Payload& payload : Payloads()) {
            std::memcpy(out.data(), payload.bytes.data(), payload.bytes.size());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    SetCounters(state, PayloadBytes());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace
