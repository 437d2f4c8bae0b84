/*
 * Plays a cgame for the engine's tests: it takes the engine's messages, logs what they carried and
 * draws or calls back as a scenario string fixed at construction tells it. Handle is the entry
 * point and picks the work by message id. Work reaches the engine in two ways, as messages over
 * the channel and as entries that WriteEntry puts into a shared ring, which Consume then asks the
 * engine to take up. The buffer therefore has to be handed over before the first entry, and
 * picture handles registered before the draws that use them. PlayGame keeps the view and entities
 * of the latest snapshot in members, and RenderScene draws from them in the same frame.
 */
#include "tests/vmhost/game/CGame.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/Writer.h"
#include "tests/vmhost/game/CGameProtocol.h"
#include "tests/vmhost/game/PlayerTable.h"
#include "tests/vmhost/module/ModuleEnd.h"

namespace TestModule {

using namespace TestCGameProtocol;

namespace {

// Copied rather than cast, because the bytes come from a raw record and need not be aligned for an
// int32_t.
int32_t Int(const uint8_t* bytes)
{
    int32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// A text field: its text up to the first zero, and whether every byte after it is zero.
std::pair<std::string, bool> Field(const uint8_t* bytes, size_t size)
{
    // Without a zero in the whole field the text fills it, and the result counts as not padded.
    const void* end = std::memchr(bytes, 0, size);
    if (!end)
        return {std::string(reinterpret_cast<const char*>(bytes), size), false};
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes);
    // Starts at the terminator itself, which passes. In an 8-byte field "ab", 0, 0, 0, 0, 0, 0
    // gives "ab" and true; "ab", 0, 'x' and anything after it gives "ab" and false, so stale bytes
    // behind the text are noticed.
    for (size_t i = length; i < size; i++) {
        if (bytes[i] != 0)
            return {std::string(reinterpret_cast<const char*>(bytes), length), false};
    }
    return {std::string(reinterpret_cast<const char*>(bytes), length), true};
}

// The answer to a request that returns no values: the reply id alone. The engine's request is
// finished only by a reply, so handlers send it last, after their own calls to the engine.
void SendEmptyReply(IPC::Channel& channel)
{
    IPC::Writer writer;
    writer.Write(IPC::kReplyId);
    channel.SendMsg(writer);
}

// As SendEmptyReply, with one value after the reply id.
template <typename T>
void SendReply(IPC::Channel& channel, const T& value)
{
    IPC::Writer writer;
    writer.Write(IPC::kReplyId);
    writer.Write(value);
    channel.SendMsg(writer);
}

} // namespace

// Keeps a reference to the module end, which must outlive this object; the scenario is not changed
// afterwards.
CGame::CGame(ModuleEnd& engine, std::string scenario)
    : m_engine(engine)
    , m_scenario(std::move(scenario))
{
}

// The "testcgame " prefix marks the module's lines among the engine's own: the tests search for it
// and read the word behind it.
void CGame::Log(const std::string& text)
{
    m_engine.SendMsg<LogMsg>("testcgame " + text, kAllLogTargets);
}

// For lines that come with each frame. The quiet, fill, menu-quiet and bench scenarios send none
// at all, so a test that reads these lines has to run another scenario.
void CGame::FrameLog(const std::string& text)
{
    // A line a frame would push everything else out of the console's buffer over a long
    // game, and the fill's would reach the console it draws under: these go to every log
    // but the console.
    if (m_scenario != "cgame-quiet" && m_scenario != "cgame-fill" && m_scenario != "cgame-menu-quiet"
        && !m_scenario.starts_with("cgame-bench:"))
        m_engine.SendMsg<LogMsg>("testcgame " + text, kLogTargetsButConsole);
}

// The buffer is handed over here, ahead of any handler that writes entries into it.
void CGame::StartUp(int32_t engineTime)
{
    Log("startup " + std::to_string(engineTime));
    HandOver();
}

// Maps the shared command buffer, a header up to kRingStart and the ring behind it, and gives it
// to the engine. Three scenarios depart from this: one hands over no handle, one a buffer of
// kSmallBuffer bytes, and one a header with no room for a ring.
void CGame::HandOver()
{
    if (m_scenario == "cgame-nohandle") {
        m_engine.SendMsg<HandOverNoHandleMsg>();
        return;
    }
    uint64_t size = kRingStart + kRingSize;
    if (m_scenario == "cgame-small")
        size = kSmallBuffer;
    else if (m_scenario == "cgame-exact")
        size = kRingStart;
    m_buffer = IPC::SharedMemory::CreateMapped(size);
    auto* header = static_cast<uint8_t*>(m_buffer.Base());
    // The writer offset starts at 4, so the first entry begins at the ring's second word. It is
    // stored before the handover, so the engine finds it already set.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(header + kWriterOffset)).store(4, std::memory_order_release);
    m_engine.SendMsg<HandOverMsg>(m_buffer);
}

// Appends one entry, a length word and the message, to the ring and publishes it by moving the
// writer offset. Only that offset is consulted, so the entries queued between two calls of Consume
// must fit the ring together.
void CGame::WriteEntry(const std::vector<uint8_t>& message)
{
    auto* header = static_cast<uint8_t*>(m_buffer.Base());
    uint8_t* ring = header + kRingStart;
    const uint64_t size = m_buffer.Size() - kRingStart;
    uint32_t writer = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(header + kWriterOffset)).load();
    // The length word sits at the writer offset; the entry ends padded to 4 bytes.
    std::vector<uint8_t> entry(4 + ((message.size() + 3) & ~size_t {3}), 0);
    // The length is that of the message without its padding. A 6-byte message is stored as 12
    // bytes: the word 6, the 6 bytes and 2 zeros.
    uint32_t length = static_cast<uint32_t>(message.size());
    std::memcpy(entry.data(), &length, 4);
    std::memcpy(entry.data() + 4, message.data(), message.size());
    // Copied byte by byte with a wrap, since an entry may start near the ring's end and go on at
    // its beginning. In a ring of 100 bytes an entry of 12 at offset 92 fills 92 to 99 and then 0
    // to 3, leaving the writer at 4.
    for (size_t i = 0; i < entry.size(); i++)
        ring[(writer + i) % size] = entry[i];
    writer = static_cast<uint32_t>((writer + entry.size()) % size);
    // Release order after the copy: a reader that acquires the new offset also sees the entry's
    // bytes. Stored any earlier, it could announce an entry that is not complete.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(header + kWriterOffset))
        .store(writer, std::memory_order_release);
}

// Entries lie in the ring until this message, so a handler that draws sends it after its last
// entry and before its reply.
void CGame::Consume()
{
    m_engine.SendMsg<ConsumeMsg>();
}

namespace {

// One command-buffer entry: the id, then the arguments.
template <typename... T>
std::vector<uint8_t> Entry(uint16_t minor, const T&... values)
{
    // The arguments are written in the order given and with their exact types, which is why
    // callers spell out int32_t {0} or 1.0f: another type would change the entry's layout.
    IPC::Writer writer;
    writer.Write(MessageId(0, minor));
    (writer.Write(values), ...);
    return writer.Data();
}

} // namespace

void CGame::AwaitTheEngine()
{
    // The engine drops at the call and answers nothing: whatever the module sent now would
    // lie unread in the engine's socket when the engine closes it, and reset the
    // connection under the module's feet. It waits for the engine's next message instead
    // (the exit request, most likely), served as the toplevel would.
    auto [id, reader] = m_engine.GetChannel().RecvMsg();
    // A reply means that the engine answered the faulty call after all; the line lets a test see
    // it.
    if (id == IPC::kReplyId) {
        Log("misbehaviour answered");
        return;
    }
    // Served from inside the draw request that is still open. Misbehave then returns true, and
    // Handle leaves that request without a reply.
    m_engine.HandleSyscallMsg(id, std::move(reader));
}

// One frame of the client's side of a game: fetches the snapshot if there is a newer one, then
// reads two user commands.
void CGame::PlayGame()
{
    int32_t number = 0;
    int32_t serverTime = 0;
    m_engine.SendMsg<CurrentSnapshotMsg>(number, serverTime);
    if (number > m_lastSnapshot) {
        // Moved on before the fetch, so a snapshot the engine no longer has is not asked for
        // again; the view and entities of the last one found stay in use.
        m_lastSnapshot = number;
        bool found = false;
        SnapshotReply snapshot;
        m_engine.SendMsg<GetSnapshotMsg>(number, found, snapshot);
        if (found) {
            char origin[96];
            std::snprintf(origin, sizeof(origin), "%g %g %g", static_cast<double>(snapshot.origin[0]),
                static_cast<double>(snapshot.origin[1]), static_cast<double>(snapshot.origin[2]));
            FrameLog("snapshot " + std::to_string(number) + " " + std::to_string(snapshot.serverTime) + " origin " + origin);
            // Server commands go to every log through Log, unlike the snapshot line, which comes
            // too often for the console.
            for (const std::string& command : snapshot.commands)
                Log("command " + command);
            std::memcpy(m_viewOrigin.data(), snapshot.origin, sizeof(snapshot.origin));
            // The snapshot's origin is the player's; the eye sits viewHeight above it on the z
            // axis.
            m_viewOrigin[2] += static_cast<float>(snapshot.viewHeight);
            std::memcpy(m_viewAngles.data(), snapshot.viewAngles, sizeof(snapshot.viewAngles));
            m_entities = std::move(snapshot.positions);
        }
    }
    int32_t commandNumber = 0;
    m_engine.SendMsg<CurrentCommandMsg>(commandNumber);
    bool held = false;
    std::array<uint8_t, kUsercmdSize> command {};
    // This answer is not looked at: the next call writes its own result over both held and
    // command.
    m_engine.SendMsg<GetUsercmdMsg>(commandNumber, held, command);
    // The oldest the engine still holds.
    m_engine.SendMsg<GetUsercmdMsg>(commandNumber - 63, held, command);
    // A command that is not held does not count as zero. The line is logged only when the state
    // turns from not zero to zero, so a long run of zero commands gives one line instead of one a
    // frame.
    const bool zero = held && command == std::array<uint8_t, kUsercmdSize> {};
    if (zero && !m_oldestZero)
        Log("usercmds zeroed");
    m_oldestZero = zero;
}

namespace {

// The map of the server's info, "\\key\\value..." pairs.
std::string MapName(const std::string& serverInfo)
{
    // The leading backslash keeps a key that merely ends in "mapname" from matching.
    const std::string key = "\\mapname\\";
    const size_t at = serverInfo.find(key);
    if (at == std::string::npos)
        return "";
    // The value runs to the next backslash or, for the last pair, to the end of the string:
    // "\\a\\1\\mapname\\q3dm1\\b\\2" gives "q3dm1".
    return serverInfo.substr(at + key.size(), serverInfo.find('\\', at + key.size()) - at - key.size());
}

} // namespace

// Registers what a game needs and loads the world named by the server info. Of the handles only
// the model's is kept, because RenderScene puts it into every entity; the others are requested
// just for the engine's side of the call.
void CGame::RegisterGame(const std::string& serverInfo)
{
    for (const char* shader : kGameShaders) {
        int32_t handle = 0;
        m_engine.SendMsg<RegisterShaderMsg>(std::string(shader), int32_t {0}, handle);
    }
    m_engine.SendMsg<RegisterModelMsg>(std::string(kGameModel), m_model);
    int32_t skin = 0;
    m_engine.SendMsg<RegisterSkinMsg>(std::string(kGameSkin), skin);
    int32_t animation = 0;
    m_engine.SendMsg<RegisterAnimationMsg>(std::string(kGameAnimation), animation);
    const std::string map = MapName(serverInfo);
    m_engine.SendMsg<LoadWorldMsg>("maps/" + map + ".bsp");
    Log("registered world=" + map + " model=" + std::to_string(m_model));
}

// Writes the entry without a Consume of its own, so it must not be expected to sound before a
// frame follows.
void CGame::PlayTone()
{
    int32_t sample = 0;
    m_engine.SendMsg<RegisterSoundMsg>(std::string(kToneSound), sample);
    // Played once the engine consumes the buffer, at the next frame.
    WriteEntry(Entry(kStartLocalSound, sample));
    Log("tone " + std::to_string(sample));
}

// Fills the window, or its central 4:3 part, with the colour of the client state.
void CGame::FillScreen(int32_t state, bool wholeWindow)
{
    // The state indexes kScreenColours. State 8, the running game, gets no fill; there the screens
    // scenario draws the menu instead.
    if (state < 1 || state > 7)
        return;
    // The largest 4:3 rectangle in the middle of the window.
    const float width = static_cast<float>(wholeWindow ? m_vidWidth : std::min(m_vidWidth, m_vidHeight * 4 / 3));
    // Each side is capped by the other. 1280 × 720 gives 960 × 720 at (160, 0), and 1280 × 1024
    // gives 1280 × 960 at (0, 32).
    const float height = static_cast<float>(wholeWindow ? m_vidHeight : std::min(m_vidHeight, m_vidWidth * 3 / 4));
    const float* rgb = kScreenColours[state];
    WriteEntry(Entry(kSetColor, std::array<float, 4> {rgb[0], rgb[1], rgb[2], 1.0f}));
    WriteEntry(Entry(kStretchPic, (static_cast<float>(m_vidWidth) - width) / 2.0f,
        (static_cast<float>(m_vidHeight) - height) / 2.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, m_white));
}

// Keeps the init request open while the file named by TEST_CGAME_HOLD exists, so a test can look
// at the engine in the middle of loading. The screen update goes first, so the loading screen is
// drawn before the wait. With no variable or no such file it returns at once.
void CGame::HoldInit()
{
    m_engine.SendMsg<UpdateScreenMsg>();
    const char* hold = std::getenv("TEST_CGAME_HOLD");
    struct stat info;
    if (!hold || ::stat(hold, &info) != 0)
        return;
    Log("holding");
    // A test that never lets go ends the hold after a minute rather than hang.
    for (int i = 0; i < 3000 && ::stat(hold, &info) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Logged after the time limit too, so the line alone does not prove that the file was removed.
    Log("let go");
}

// Goes through renderer calls whose answers can be logged: the world's entity tokens, a shader's
// name, a shader remap and the alternative shader tokens.
void CGame::CallRenderer(const std::string& serverInfo)
{
    m_engine.SendMsg<LoadWorldMsg>("maps/" + MapName(serverInfo) + ".bsp");
    constexpr int32_t kTokenBuffer = 1024;
    int tokens = 0;
    std::string first;
    std::string last;
    std::string token;
    for (bool more = true;;) {
        m_engine.SendMsg<GetEntityTokenMsg>(kTokenBuffer, more, token);
        // The token that comes with the end is not counted; it stays in token and is logged as
        // "end".
        if (!more)
            break;
        if (tokens++ == 0)
            first = token;
        last = token;
    }
    const std::string end = token;
    bool more = false;
    // Asked once more past the end; "again" in the log shows what the engine then returns.
    m_engine.SendMsg<GetEntityTokenMsg>(kTokenBuffer, more, token);
    Log("entity tokens=" + std::to_string(tokens) + " first=" + first + " last=" + last + " end=" + end
        + " again=" + token);

    int32_t handle = 0;
    m_engine.SendMsg<RegisterShaderMsg>(std::string(kRemapFrom), int32_t {0}, handle);
    std::string name;
    m_engine.SendMsg<ShaderNameMsg>(handle, name);
    Log("shader name=" + name);
    m_engine.SendMsg<RemapShaderMsg>(std::string(kRemapFrom), std::string(kRemapTo), std::string("0"));
    m_engine.SendMsg<SetAltShaderTokensMsg>(std::string(kAltTokens));
}

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Forward, left and up of view angles in degrees (pitch positive looks down, yaw turns left
// from +x, roll turns right about forward), row by row.
std::array<float, 9> ViewAxis(const std::array<float, 3>& angles)
{
    const float pitch = angles[0] * kPi / 180.0f;
    const float yaw = angles[1] * kPi / 180.0f;
    const float roll = angles[2] * kPi / 180.0f;
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sr = std::sin(roll), cr = std::cos(roll);
    // A yaw of 90 with no pitch or roll gives forward (0, 1, 0), left (-1, 0, 0) and up (0, 0, 1).
    // A pitch of 90 turns forward to (0, 0, -1), straight down.
    return {cp * cy, cp * sy, -sp,
        sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp,
        cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
}

} // namespace

// Queues a whole scene in the order clear, entities, view. Without the clear, entities added for
// an earlier frame could be drawn again.
void CGame::RenderScene(int32_t time)
{
    WriteEntry(Entry(kClearScene));
    for (const auto& [number, origin] : m_entities) {
        std::array<uint8_t, kRefEntityBytes> entity {};
        // The record is zeroed and only the model and origin are set, at their offsets in the
        // engine's layout.
        std::memcpy(entity.data() + kRefEntityModel, &m_model, sizeof(m_model));
        std::memcpy(entity.data() + kRefEntityOrigin, origin.data(), sizeof(origin));
        // The skeleton's header: type, bone count, both bounds corners and the scale; no bones.
        WriteEntry(Entry(kAddRefEntity, entity, int32_t {0}, int32_t {0}, std::array<float, 6> {}, 1.0f));
    }
    std::array<uint8_t, kRefdefBytes> view {};
    const int32_t viewport[4] = {0, 0, m_vidWidth, m_vidHeight};
    constexpr float kFovX = 90.0f;
    // The vertical field of the same focal length over the window's aspect.
    const float fovY = m_vidWidth > 0
        ? 2.0f * std::atan(std::tan(kFovX * kPi / 360.0f) * static_cast<float>(m_vidHeight) / static_cast<float>(m_vidWidth))
            * 180.0f / kPi
        : kFovX;
    const float fov[2] = {kFovX, fovY};
    const std::array<float, 9> axis = ViewAxis(m_viewAngles);
    // The viewport opens the record and the two fields of view follow it directly; the later parts
    // have offsets of their own.
    std::memcpy(view.data(), viewport, sizeof(viewport));
    std::memcpy(view.data() + sizeof(viewport), fov, sizeof(fov));
    std::memcpy(view.data() + kRefdefViewOrigin, m_viewOrigin.data(), sizeof(m_viewOrigin));
    std::memcpy(view.data() + kRefdefViewAxis, axis.data(), sizeof(axis));
    std::memcpy(view.data() + kRefdefTime, &time, sizeof(time));
    // The picture is the weighted sum of the four grading tables: weights of 0 would draw it
    // black. This module sets no table, so slot 0 holds the identity one.
    const float grading[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(view.data() + kRefdefColorGrading, grading, sizeof(grading));
    WriteEntry(Entry(kRenderScene, view));
    FrameLog("scene entities=" + std::to_string(m_entities.size()));
}

// Sends the same call many times for a measurement, once per active frame.
void CGame::Bench()
{
    // "<minor>:<n>:<number>".
    const std::string words = m_scenario.substr(12);
    const size_t first = words.find(':');
    const size_t second = words.find(':', first + 1);
    const auto minor = static_cast<uint16_t>(std::stoul(words.substr(0, first)));
    const int calls = std::stoi(words.substr(first + 1, second - first - 1));
    const auto number = static_cast<int32_t>(std::stol(words.substr(second + 1)));
    IPC::Writer request;
    request.Write(MessageId(0, minor));
    request.Write(number);
    for (int i = 0; i < calls; ++i) {
        // One request is built and sent again each time, and each reply is received before the
        // next send. The reply is dropped unread, so the message chosen must be one that the
        // engine answers.
        m_engine.GetChannel().SendMsg(request);
        (void)m_engine.GetChannel().RecvMsg();
    }
}

// Asks for a redraw from inside a handler. The line is logged after the call returns, which shows
// that the nested request did not block.
void CGame::UpdateScreen(const std::string& what)
{
    if (m_scenario != "cgame-update")
        return;
    m_engine.SendMsg<UpdateScreenMsg>();
    Log(what + " answered");
}

// Carries out the scenario's fault, if it has one. True means that the request has already been
// dealt with and must get no reply; false lets the frame go on.
bool CGame::Misbehave()
{
    if (m_scenario.starts_with("cgame-syscall:")) {
        // "<id>" or "<id>:<int32 payload>".
        const std::string call = m_scenario.substr(14);
        const size_t colon = call.find(':');
        const uint32_t id = static_cast<uint32_t>(std::stoul(call.substr(0, colon)));
        IPC::Writer writer;
        writer.Write(id);
        if (colon != std::string::npos)
            writer.Write(static_cast<int32_t>(std::stol(call.substr(colon + 1))));
        m_engine.GetChannel().SendMsg(writer);
        AwaitTheEngine();
        return true;
    } else if (m_scenario == "cgame-leftover") {
        // A well-formed log message with a handle added behind its last field, so something is
        // left over once the engine has read the fields.
        IPC::SharedMemory extra = IPC::SharedMemory::CreateMapped(4096);
        IPC::Writer writer;
        writer.Write(LogMsg::kId);
        writer.Write(std::string("testcgame leftover"));
        writer.Write(kAllLogTargets);
        writer.WriteHandle(extra.ToHandle());
        m_engine.GetChannel().SendMsg(writer);
        extra.Close();
        AwaitTheEngine();
        return true;
    } else if (m_scenario == "cgame-entry") {
        // An entry of nothing but an id. It returns false, because the engine meets the entry only
        // at the Consume that follows in Handle.
        std::vector<uint8_t> message(4);
        const uint32_t id = MessageId(0, kEntryId);
        std::memcpy(message.data(), &id, 4);
        WriteEntry(message);
    }
    return false;
}


// Draws a fixed set of 2D commands that needs no registered picture: text, a rotated picture, a
// clipped one and the scissor commands.
void CGame::DrawMenu()
{
    // No shader is registered here: handle 0 draws with the renderer's default shader.
    const int32_t shader = 0;
    WriteEntry(Entry(kClearScene));
    WriteEntry(Entry(kSetColor, std::array<float, 4> {1.0f, 1.0f, 1.0f, 1.0f}));
    const std::string text = kMenuText;
    for (size_t i = 0; i < text.size(); i++) {
        // The character's cell of the 16 × 16 grid.
        const float s = static_cast<float>(text[i] % 16) / 16.0f;
        // The low four bits of the code give the column and the rest the row: 'A' is 65, so column
        // 1 and row 4, or s = 0.0625 and t = 0.25. A cell is 1/16 = 0.0625 wide and high.
        const float t = static_cast<float>(text[i] / 16) / 16.0f;
        WriteEntry(Entry(kStretchPic, 10.0f + 16.0f * static_cast<float>(i), 10.0f, 16.0f, 16.0f, s, t, s + 0.0625f,
            t + 0.0625f, shader));
    }
    WriteEntry(Entry(kRotatedPic, 100.0f, 100.0f, 64.0f, 64.0f, 0.0f, 0.0f, 1.0f, 1.0f, shader, 30.0f));
    // The region cuts the picture's right and bottom halves away.
    WriteEntry(Entry(kSetClipRegion, std::array<float, 4> {0.0f, 0.0f, 36.0f, 56.0f}));
    WriteEntry(Entry(kStretchPic, 20.0f, 40.0f, 32.0f, 32.0f, 0.0f, 0.0f, 1.0f, 1.0f, shader));
    // The region holds until it is cleared; left set, it would clip whatever is drawn afterwards.
    WriteEntry(Entry(kClearClipRegion));
    WriteEntry(Entry(kScissorSet, int32_t {0}, int32_t {0}, int32_t {200}, int32_t {100}));
    WriteEntry(Entry(kScissorEnable, false));
}

// Has to run before DrawPictures, which uses the three handles as they stand.
void CGame::RegisterPictures()
{
    // Flag 4 keeps an image's size, 8 fits it to the screen without mip-maps.
    m_engine.SendMsg<RegisterShaderMsg>(std::string("_white"), int32_t {4}, m_white);
    m_engine.SendMsg<RegisterShaderMsg>(std::string("gfx/2d/bigchars"), int32_t {4}, m_characters);
    m_engine.SendMsg<RegisterShaderMsg>(std::string("textures/acc_dm3/comptop"), int32_t {8}, m_comptop);
}

void CGame::DrawPictures()
{
    const float width = static_cast<float>(m_vidWidth);
    const float height = static_cast<float>(m_vidHeight);
    WriteEntry(Entry(kSetColor, std::array<float, 4> {0.25f, 0.5f, 0.75f, 1.0f}));
    // The background covers the window and is queued first, so the pictures land on top of it.
    WriteEntry(Entry(kStretchPic, 0.0f, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, m_white));
    WriteEntry(Entry(kSetColor, std::array<float, 4> {1.0f, 0.75f, 0.5f, 1.0f}));
    const std::string text = kPicturesText;
    for (size_t i = 0; i < text.size(); i++) {
        const float s = static_cast<float>(text[i] % 16) / 16.0f;
        const float t = static_cast<float>(text[i] / 16) / 16.0f;
        WriteEntry(Entry(kStretchPic, 40.0f + 16.0f * static_cast<float>(i), 40.0f, 16.0f, 16.0f, s, t, s + 0.0625f,
            t + 0.0625f, m_characters));
    }
    // The colour also tints the pictures that follow, so it goes back to white before the textured
    // ones.
    WriteEntry(Entry(kSetColor, std::array<float, 4> {1.0f, 1.0f, 1.0f, 1.0f}));
    WriteEntry(Entry(kStretchPic, 40.0f, 100.0f, 256.0f, 256.0f, 0.0f, 0.0f, 1.0f, 1.0f, m_comptop));
    WriteEntry(Entry(kRotatedPic, 400.0f, 100.0f, 256.0f, 256.0f, 0.0f, 0.0f, 1.0f, 1.0f, m_comptop, 30.0f));
    const std::vector<PolyVertex> pentagon(std::begin(kPentagon), std::end(kPentagon));
    const auto count = static_cast<int32_t>(pentagon.size());
    const std::vector<int32_t> fan = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    // The same five corners as three triangles again, fanned from corner 1 instead of corner 0.
    const std::vector<int32_t> other = {1, 2, 3, 1, 3, 4, 1, 4, 0};
    WriteEntry(Entry(kAdd2dPolysIndexed, pentagon, count, fan, static_cast<int32_t>(fan.size()), int32_t {0},
        int32_t {0}, m_comptop));
    WriteEntry(Entry(kAdd2dPolysIndexed, pentagon, count, other, static_cast<int32_t>(other.size()), int32_t {300},
        int32_t {20}, m_comptop));
    // The picture starts at (900, 150) and is 256 wide and high; the region stops it at 1000 and
    // 300, leaving 100 × 150 of it visible.
    WriteEntry(Entry(kSetClipRegion, std::array<float, 4> {800.0f, 100.0f, 1000.0f, 300.0f}));
    WriteEntry(Entry(kStretchPic, 900.0f, 150.0f, 256.0f, 256.0f, 0.0f, 0.0f, 1.0f, 1.0f, m_comptop));
    WriteEntry(Entry(kClearClipRegion));
    if (m_scenario != "cgame-clock")
        return;
    // A quarter of a pixel a millisecond of game, coming round every 2048 ms.
    const float x = 40.0f + static_cast<float>((m_renderTime / 4) % 512);
    WriteEntry(Entry(kStretchPic, x, 400.0f, 128.0f, 128.0f, 0.0f, 0.0f, 1.0f, 1.0f, m_comptop));
}

// Reads the whole message before it calls the engine, then registers what the scenario needs and
// logs a digest of what arrived.
void CGame::Init(IPC::Reader& reader)
{
    const int32_t sequence = reader.Read<int32_t>();
    const int32_t clientNum = reader.Read<int32_t>();
    uint8_t glconfig[kGLConfigSize];
    reader.ReadData(glconfig, sizeof(glconfig));
    std::string all;
    int nonEmpty = 0;
    std::string first;
    for (int i = 0; i < kConfigstrings; i++) {
        std::string text = reader.ReadString();
        if (!text.empty())
            nonEmpty++;
        // Configstring 0 is kept apart: it is the server info from which the map's name is taken.
        if (i == 0)
            first = text;
        // The length in front of each text keeps the boundaries in the hash: "ab" and "" give
        // "2:ab0:", while "a" and "b" give "1:a1:b".
        all += std::to_string(text.size()) + ":" + text;
    }
    reader.CheckEndRead();
    // The window's size, which the game mode's views cover.
    m_vidWidth = Int(glconfig + kGLConfigVidWidth);
    m_vidHeight = Int(glconfig + kGLConfigVidWidth + 4);
    if (m_scenario == "cgame-game" || m_scenario == "cgame-screens")
        RegisterGame(first);
    if (m_scenario == "cgame-screens")
        PlayTone();
    if (m_scenario == "cgame-exports")
        CallRenderer(first);
    // Logged after the registrations, so their own lines stand before this one.
    Log("init sequence=" + std::to_string(sequence) + " client=" + std::to_string(clientNum) + " glconfig="
        + RecordDigest(glconfig, sizeof(glconfig)) + " configstrings=" + std::to_string(nonEmpty) + " hash="
        + RecordDigest(all.data(), all.size()) + " first=" + first);
}

// Takes the client state apart, three integers and then three text fields of equal size from byte
// 12, logs it and returns the first integer, the connection state.
int32_t CGame::DrawScreen(IPC::Reader& reader)
{
    uint8_t state[kClientStateSize];
    reader.ReadData(state, sizeof(state));
    reader.CheckEndRead();
    auto [server, serverPadded] = Field(state + 12, kClientStateTextSize);
    auto [info, infoPadded] = Field(state + 12 + kClientStateTextSize, kClientStateTextSize);
    auto [message, messagePadded] = Field(state + 12 + 2 * kClientStateTextSize, kClientStateTextSize);
    const bool padded = serverPadded && infoPadded && messagePadded;
    FrameLog("drawscreen state=" + std::to_string(Int(state)) + " packets=" + std::to_string(Int(state + 4)) + " value="
        + std::to_string(Int(state + 8)) + " server=" + server + " info=" + info + " message=" + message
        + " padding=" + (padded ? "ok" : "bad"));
    return Int(state);
}

// Serves one message from the engine. False means that the id is not one of this module's and that
// nothing was replied.
bool CGame::Handle(uint32_t id, IPC::Reader& reader, IPC::Channel& channel)
{
    // Tested before the major number, as this message has its own id and a typed reply that
    // HandleMsg sends. The "cgame-badtable" scenario gives 112 as the record size in place of
    // kPlayerStateSize.
    if (id == NetcodeTableMsg::kId) {
        IPC::HandleMsg<NetcodeTableMsg>(channel, std::move(reader),
            [this](std::vector<std::tuple<int32_t, int32_t, std::string>>& rows, int32_t& size) {
                Log("netcode");
                rows = PlayerTableRows();
                size = m_scenario == "cgame-badtable" ? 112 : kPlayerStateSize;
            });
        return true;
    }
    if (IPC::MessageMajor(id) != 0)
        return false;
    // The module may call the engine while it serves any of these messages.
    IPC::CanSendSyncScope scope(channel, true);
    switch (IPC::MessageMinor(id)) {
    case kInit:
        Init(reader);
        // Held before the reply, while the engine is still waiting for init to end.
        if (m_scenario == "cgame-screens")
            HoldInit();
        m_engine.SendMsg<RegisterButtonsMsg>(std::string(kButtons));
        m_inGame = true;
        // Any snapshot numbered above 0 is then new to PlayGame, even if the last game had reached
        // higher numbers.
        m_lastSnapshot = 0;
        SendEmptyReply(channel);
        return true;
    case kShutdown:
        reader.CheckEndRead();
        Log("shutdown");
        m_inGame = false;
        // Answers with a message of another kind where the engine expects the reply to its
        // shutdown.
        if (m_scenario == "cgame-dropshutdown") {
            IPC::Writer writer;
            writer.Write(MessageId(9, 0));
            channel.SendMsg(writer);
            return true;
        }
        SendEmptyReply(channel);
        return true;
    case kDrawActiveFrame: {
        const int32_t renderTime = reader.Read<int32_t>();
        const bool demo = reader.Read<bool>();
        reader.CheckEndRead();
        FrameLog("activeframe " + std::to_string(renderTime) + " " + std::to_string(demo));
        m_renderTime = renderTime;
        // Runs before RenderScene, so the scene shows the snapshot fetched in this very frame.
        if (m_inGame)
            PlayGame();
        // Every frame: the mode is refused while the window is not focused.
        if (m_scenario == "cgame-input") {
            m_engine.SendMsg<SetMouseModeMsg>(int32_t {0});
            m_engine.SendMsg<SetUserCmdValueMsg>(int32_t {0}, int32_t {0}, 1.0f);
        }
        if (m_inGame && (m_scenario == "cgame-game" || m_scenario == "cgame-screens"))
            RenderScene(renderTime);
        if (m_scenario.starts_with("cgame-bench:"))
            Bench();
        // Also takes up entries queued since the last frame, such as the tone from init.
        Consume();
        SendEmptyReply(channel);
        return true;
    }
    case kKeyEvent: {
        const int32_t kind = reader.Read<int32_t>();
        const int32_t key = reader.Read<int32_t>();
        const bool repeat = reader.Read<bool>();
        reader.CheckEndRead();
        // "cgame-consume" takes every key, "cgame-consume:<kind>:<id>" that one key.
        const bool consumed = m_scenario == "cgame-consume"
            || m_scenario == "cgame-consume:" + std::to_string(kind) + ":" + std::to_string(key);
        Log("key " + std::to_string(kind) + " " + std::to_string(key) + " " + std::to_string(repeat) + " consumed="
            + std::to_string(consumed));
        SendReply(channel, consumed);
        return true;
    }
    // These three carry the same two integers, so they share one handler and differ only in the
    // word logged.
    case kKeyUp:
    case kMouseMotion:
    case kMousePosition: {
        const int32_t first = reader.Read<int32_t>();
        const int32_t second = reader.Read<int32_t>();
        reader.CheckEndRead();
        const char* name = IPC::MessageMinor(id) == kKeyUp ? "keyup " : IPC::MessageMinor(id) == kMouseMotion ? "mousemotion " : "mouseposition ";
        Log(name + std::to_string(first) + " " + std::to_string(second));
        SendEmptyReply(channel);
        return true;
    }
    case kCharEvent: {
        const int32_t character = reader.Read<int32_t>();
        reader.CheckEndRead();
        Log("char " + std::to_string(character));
        SendEmptyReply(channel);
        return true;
    }
    case kGLConfig: {
        uint8_t glconfig[kGLConfigSize];
        reader.ReadData(glconfig, sizeof(glconfig));
        reader.CheckEndRead();
        Log("glconfig " + RecordDigest(glconfig, sizeof(glconfig)));
        // The size is taken again here as well as at init, so drawing before a game already knows
        // the window.
        m_vidWidth = Int(glconfig + kGLConfigVidWidth);
        m_vidHeight = Int(glconfig + kGLConfigVidWidth + 4);
        if (m_scenario == "cgame-screens" || m_scenario == "cgame-fill")
            m_engine.SendMsg<RegisterShaderMsg>(std::string("white"), int32_t {0}, m_white);
        if (m_scenario == "cgame-pictures" || m_scenario == "cgame-clock")
            RegisterPictures();
        SendEmptyReply(channel);
        return true;
    }
    // The fill comes first and the menu over it. Misbehave stands before the update, the Consume
    // and the reply, since a scenario that breaks the exchange must do none of them.
    case kDrawScreen: {
        const int32_t state = DrawScreen(reader);
        if (m_scenario == "cgame-screens" || m_scenario == "cgame-fill")
            FillScreen(state, m_scenario == "cgame-fill");
        if (m_scenario == "cgame-menu" || m_scenario == "cgame-menu-quiet" || m_scenario == "cgame-game"
            || (m_scenario == "cgame-screens" && state == 8))
            DrawMenu();
        if (m_scenario == "cgame-pictures" || m_scenario == "cgame-clock")
            DrawPictures();
        if (Misbehave())
            return true;
        UpdateScreen("nested update");
        Consume();
        SendEmptyReply(channel);
        return true;
    }
    case kConsoleLine: {
        const std::string line = reader.ReadString();
        reader.CheckEndRead();
        // Only where a test asks: every log line of the engine comes here while the console
        // is closed, and its echo would stand beside the lines the peers read.
        if (m_scenario == "cgame-consolelines")
            m_engine.SendMsg<LogMsg>("testcgame consoleline " + line, kLogTargetsButConsole);
        SendEmptyReply(channel);
        return true;
    }
    case kFocus: {
        const bool focused = reader.Read<bool>();
        reader.CheckEndRead();
        Log("focus " + std::to_string(focused));
        // Does something only in the "cgame-update" scenario, where it asks for a redraw outside
        // any drawing; the nested case is under kDrawScreen.
        UpdateScreen("update");
        SendEmptyReply(channel);
        return true;
    }
    default:
        return false;
    }
}

} // namespace TestModule
