#include "engine/client/cgame/MumbleLink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <unistd.h>

#include "engine/client/records/ClientRecords.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector.h"
#include "engine/core/os/Syscalls.h"

namespace {

constexpr uint64_t kLinkSize = 10580;
constexpr size_t kNameOffset = 44;
constexpr size_t kNameCharacters = 256;
static_assert(sizeof(wchar_t) == 4, "the link holds 4-byte characters");

// Field offsets of the link record.
constexpr size_t kVersion = 0;
constexpr size_t kTick = 4;
constexpr size_t kAvatarPosition = 8;
constexpr size_t kAvatarFront = 20;
constexpr size_t kAvatarTop = 32;
constexpr size_t kCameraPosition = 1068;
constexpr size_t kCameraFront = 1080;
constexpr size_t kCameraTop = 1092;

// Byte offsets in the player state of its origin and view angles.
constexpr size_t kOriginOffset = 0;
constexpr size_t kViewAnglesOffset = 100;

uint8_t* mumbleLink = nullptr;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

void Failed()
{
    Logger().Notice("Mumble: Linking to Mumble application failed");
}

void Put(size_t offset, const void* data, size_t size)
{
    std::memcpy(mumbleLink + offset, data, size);
}

} // namespace

void CL_LinkMumble()
{
    if (mumbleLink || Cvar_VariableValue("cl_useMumble") == 0.0f)
        return;
    char name[256];
    std::snprintf(name, sizeof name, "/MumbleLink.%d", static_cast<int>(::getuid()));
    // Never created here: an object someone else made, or one too short to write without a
    // SIGBUS, is not linked to.
    Sys::Result<Sys::OwnedFd> opened = Sys::ShmOpen(name, O_RDWR, 0600);
    if (opened.Failed())
        return Failed();
    const Sys::Result<struct stat> status = Sys::FStat(opened.Value().Get());
    if (status.Failed() || status.Value().st_uid != ::getuid() || static_cast<uint64_t>(status.Value().st_size) < kLinkSize)
        return Failed();
    Sys::Result<void*> mapped = Sys::MapShared(opened.Value().Get(), kLinkSize);
    if (mapped.Failed())
        return Failed();
    // The mapping outlives the descriptor, which closes here.
    mumbleLink = static_cast<uint8_t*>(mapped.Value());
    std::memset(mumbleLink, 0, kLinkSize);
    wchar_t wide[kNameCharacters] = {};
    const size_t converted = std::mbstowcs(wide, "Tallowmere", kNameCharacters);
    if (converted != static_cast<size_t>(-1))
        Put(kNameOffset, wide, sizeof wide);
    Logger().Notice("Mumble: Linking to Mumble application okay");
}

void CL_UpdateMumble()
{
    const float scale = Cvar_VariableValue("cl_mumbleScale");
    const playerState_t& player = Client::Game().snap.playerState;
    vec3_t origin;
    vec3_t angles;
    std::memcpy(origin, reinterpret_cast<const uint8_t*>(&player) + kOriginOffset, sizeof origin);
    std::memcpy(angles, reinterpret_cast<const uint8_t*>(&player) + kViewAnglesOffset, sizeof angles);
    vec3_t forward;
    vec3_t up;
    AngleVectors(angles, forward, nullptr, up);
    // Mumble's y is up: the second and third components change places.
    const float position[3] = {origin[0] * scale, origin[2] * scale, origin[1] * scale};
    const float front[3] = {forward[0], forward[2], forward[1]};
    const float top[3] = {up[0], up[2], up[1]};
    if (Cvar_VariableValue("cl_useMumble") > 1.0f) {
        std::fprintf(stderr, "%f %f %f, %f %f %f, %f %f %f\n", position[0], position[1], position[2], front[0], front[1],
            front[2], top[0], top[1], top[2]);
    }
    if (!mumbleLink)
        return;
    Put(kAvatarPosition, position, sizeof position);
    Put(kAvatarFront, front, sizeof front);
    Put(kAvatarTop, top, sizeof top);
    Put(kCameraPosition, position, sizeof position);
    Put(kCameraFront, front, sizeof front);
    Put(kCameraTop, top, sizeof top);
    const uint32_t version = 2;
    Put(kVersion, &version, sizeof version);
    // Mumble reads the vectors of a tick that changed: the tick goes last.
    std::atomic_thread_fence(std::memory_order_release);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    const auto tick = static_cast<uint32_t>(now.count());
    Put(kTick, &tick, sizeof tick);
}

void CL_UnlinkMumble()
{
    // Also when cl_useMumble reads 0 now: a mapping is never left behind.
    if (!mumbleLink)
        return;
    Logger().Notice("Mumble: Unlinking from Mumble application");
    Sys::Unmap(mumbleLink, kLinkSize);
    mumbleLink = nullptr;
}

namespace Client {

bool MumbleLinked()
{
    return mumbleLink != nullptr;
}

} // namespace Client
