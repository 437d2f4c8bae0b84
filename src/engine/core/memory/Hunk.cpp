#include "engine/core/memory/Hunk.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/Format.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"

namespace {

// Header in front of every temporary block: {magic, rounded size including the header}.
constexpr std::int32_t kTempMagic = static_cast<std::int32_t>(0x89537892u);
constexpr std::int32_t kFreedTempMagic = static_cast<std::int32_t>(0x89537893u);
constexpr std::int64_t kHeaderSize = 8;
// com_hunkused is republished only after this much growth, so allocation rarely touches the cvar.
constexpr std::int64_t kPublishStep = 2500;

// The application's Initialize makes it init-only before the hunk starts.
Cvar::Range<Cvar::Cvar<int>> hunkMegs("com_hunkMegs", "megabytes of memory to allocate for renderer", 0, 512, 256, 2047);

struct TempHeader {
    std::int32_t magic;
    std::int32_t size;
};
static_assert(sizeof(TempHeader) == kHeaderSize);

// All counts are 64-bit: a request near INT_MAX plus its rounding must not wrap into a small or
// negative size that would pass the fit check.
struct Hunk {
    char* base = nullptr;
    std::int64_t total = 0;
    HunkSide low;
    HunkSide high;
    // The roles are pointers, not an index, so the hot paths do no arithmetic to find a side.
    HunkSide* permanent = &low;
    HunkSide* temp = &high;
    std::int64_t publishedUsed = 0; // the value of com_hunkused as last written

    Hunk() = default;
    Hunk(const Hunk&) = delete; // the role pointers point into this object
    Hunk& operator=(const Hunk&) = delete;

    bool IsLow(const HunkSide* side) const { return side == &low; }

    // Address of the byte at `offset` from the given side's end; for the high side the block
    // starting there extends back towards the low end, so this is its first byte.
    char* At(const HunkSide* side, std::int64_t offset) const { return IsLow(side) ? base + offset : base + total - offset; }
};

Hunk& State()
{
    static Hunk hunk;
    return hunk;
}

// Out of line so that the common free path needs no stack frame.
[[gnu::cold, gnu::noinline]] void NoteNotTheFinalBlock()
{
    Log::DefaultLogger().Notice("Hunk_FreeTempMemory: not the final block");
}

void PublishUsed(Hunk& hunk, std::int64_t used)
{
    hunk.publishedUsed = used;
    Cvar::SetValue("com_hunkused", Str::Format("%i", used));
}

// The end whose temporary use has been larger becomes the permanent end, so the larger scratch
// demand keeps the room that grows. Only while the temp end holds no temporary blocks.
void SwapSidesIfBetter(Hunk& hunk)
{
    const HunkSide& temp = *hunk.temp;
    const HunkSide& permanent = *hunk.permanent;
    if (temp.temp != temp.permanent)
        return;
    if (temp.tempHighwater - temp.permanent > permanent.tempHighwater - permanent.permanent)
        std::swap(hunk.permanent, hunk.temp);
}

} // namespace

void Hunk_Init()
{
    Hunk_Init(hunkMegs.Get());
}

void Hunk_Init(std::int64_t megabytes)
{
    Hunk& hunk = State();
    const std::int64_t total = megabytes << 20;
    void* block = total >= 0 ? Z_AllocAligned64(static_cast<std::size_t>(total)) : nullptr;
    if (block == nullptr)
        Sys::Error("Hunk data failed to allocate %iMB", megabytes);
    std::free(hunk.base);
    hunk.base = static_cast<char*>(block);
    hunk.total = total;
    Hunk_Clear();
    // The application's Initialize registers "meminfo" and com_hunkused right after this.
}

void Hunk_Shutdown()
{
    Hunk& hunk = State();
    std::free(hunk.base);
    hunk.base = nullptr;
    hunk.total = 0;
    hunk.low = HunkSide{};
    hunk.high = HunkSide{};
    hunk.permanent = &hunk.low;
    hunk.temp = &hunk.high;
    hunk.publishedUsed = 0;
}

void* Hunk_Alloc(int size, int /*preference*/)
{
    Hunk& hunk = State();
    if (hunk.base == nullptr)
        Sys::Error("Hunk_Alloc: Hunk memory system not initialized");
    SwapSidesIfBetter(hunk);

    const std::int64_t rounded = (static_cast<std::int64_t>(size) + 31) & ~std::int64_t{31};
    if (size < 0 || hunk.low.temp + hunk.high.temp + rounded > hunk.total)
        Sys::Drop("Hunk_Alloc failed on %i", rounded);

    HunkSide& side = *hunk.permanent;
    char* block;
    if (hunk.IsLow(&side)) {
        block = hunk.At(&side, side.permanent);
        side.permanent += rounded;
    } else {
        side.permanent += rounded;
        block = hunk.At(&side, side.permanent);
    }
    side.temp = side.permanent;
    std::memset(block, 0, static_cast<std::size_t>(rounded));

    const std::int64_t used = hunk.low.permanent + hunk.high.permanent;
    if (used - hunk.publishedUsed > kPublishStep)
        PublishUsed(hunk, used);
    return block;
}

void* Hunk_AllocateTempMemory(int size)
{
    Hunk& hunk = State();
    SwapSidesIfBetter(hunk);

    const std::int64_t rounded = ((static_cast<std::int64_t>(size) + 7) & ~std::int64_t{7}) + kHeaderSize;
    HunkSide& side = *hunk.temp;
    const std::int64_t newTemp = side.temp + rounded;
    if (size < 0 || hunk.permanent->permanent + newTemp > hunk.total)
        Sys::Drop("Hunk_AllocateTempMemory: failed on %i", rounded);

    char* header = hunk.At(&side, hunk.IsLow(&side) ? side.temp : newTemp);
    side.temp = newTemp;
    if (newTemp > side.tempHighwater)
        side.tempHighwater = newTemp;

    const TempHeader value{kTempMagic, static_cast<std::int32_t>(rounded)};
    std::memcpy(header, &value, sizeof value);
    return header + kHeaderSize;
}

void Hunk_FreeTempMemory(void* block)
{
    Hunk& hunk = State();
    char* header = static_cast<char*>(block) - kHeaderSize;
    TempHeader value;
    std::memcpy(&value, header, sizeof value);
    if (value.magic != kTempMagic)
        Sys::Error("Hunk_FreeTempMemory: bad magic");
    value.magic = kFreedTempMagic;
    std::memcpy(header, &value, sizeof value);

    HunkSide& side = *hunk.temp;
    char* last = hunk.At(&side, hunk.IsLow(&side) ? side.temp - value.size : side.temp);
    if (header != last) {
        NoteNotTheFinalBlock();
        return;
    }
    side.temp -= value.size;
}

void Hunk_Clear()
{
    Hunk& hunk = State();
    hunk.low = HunkSide{};
    hunk.high = HunkSide{};
    hunk.permanent = &hunk.low;
    hunk.temp = &hunk.high;
    PublishUsed(hunk, 0);
    Log::DefaultLogger().Debug("Hunk_Clear: reset the hunk ok");
}

HunkUsage Hunk_Usage()
{
    const Hunk& hunk = State();
    return HunkUsage{hunk.total, hunk.low, hunk.high};
}

std::vector<std::string> Hunk_MemInfoLines()
{
    const HunkUsage usage = Hunk_Usage();
    std::vector<std::string> lines;
    auto add = [&lines](std::int64_t bytes, const char* what) {
        const float megabytes = static_cast<float>(bytes) * (1.0f / 1048576.0f);
        lines.push_back(Str::Format("%9i bytes (%6.2f MB) %s", bytes, megabytes, what));
    };
    auto addSide = [&](const HunkSide& side, const char* permanent, const char* temp, const char* highwater) {
        add(side.permanent, permanent);
        if (side.temp != side.permanent)
            add(side.temp, temp);
        add(side.tempHighwater, highwater);
        lines.emplace_back();
    };
    auto unused = [](const HunkSide& side) {
        return side.tempHighwater > side.permanent ? side.tempHighwater - side.permanent : 0;
    };

    add(usage.total, "total hunk");
    lines.emplace_back();
    addSide(usage.low, "low permanent", "low temp", "low tempHighwater");
    addSide(usage.high, "high permanent", "high temp", "high tempHighwater");
    add(usage.low.permanent + usage.high.permanent, "total hunk in use");
    add(unused(usage.low) + unused(usage.high), "unused highwater");
    return lines;
}

void Hunk_MemInfo()
{
    for (const std::string& line : Hunk_MemInfoLines())
        Cmd::CmdBase::Print("%s", line);
}
