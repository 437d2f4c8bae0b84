#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/SharedMemory.h"

namespace TestModule {

class ModuleEnd;

// The test cgame, played when the cgame module's scenario begins with "cgame": it answers
// every engine message, hands the engine a command buffer at start-up and asks it to
// consume the ring at each active-frame and draw-screen message. Everything it receives it
// logs through the log service in lines beginning "testcgame ", which the tests read. At
// the game's initialisation it registers its buttons, kButtons.
//
// Scenarios:
//   "cgame"                 the above; key presses are not consumed
//   "cgame-consume"         key presses are consumed
//   "cgame-input"           at each active frame asks for mouse mode 0 and a sensitivity
//                           factor of 1
//   "cgame-nohandle"        the hand-over carries no handle
//   "cgame-small"           hands over a buffer of kSmallBuffer bytes
//   "cgame-exact"           hands over a buffer of 128 bytes (a ring of none)
//   "cgame-menu"            at each draw-screen message draws its menu through the command
//                           buffer before asking for consumption: the scene cleared, a
//                           colour, kMenuText in "gfx/2d/bigchars" cells as stretched
//                           pictures, a rotated picture, a picture cut to its upper left
//                           quarter by a clip region and the region's removal, a scissor
//                           rectangle and scissoring off
//   "cgame-menu-quiet"      the same menu with no frame lines, as in "cgame-quiet"
//   "cgame-entry"           at each draw-screen message writes one entry holding only the
//                           id kEntryId before asking for consumption
//   "cgame-syscall:<id>"    at each draw-screen message makes the call <id> (decimal)
//                           with no payload, and answers nothing else differently
//   "cgame-leftover"        at each draw-screen message sends a log line with a handle
//                           the log service does not take
//   "cgame-dropshutdown"    makes a call of an unknown major while it is being shut down
//   "cgame-badtable"        answers the netcode-table request with a size of 112
//   "cgame-syscall:<id>:<n>" the same call with the int32 n as its payload
//   "cgame-quiet"           logs nothing for the frames (active frames, screens, snapshots),
//                           for runs whose output nobody reads while they play
//   "cgame-exports"         at the init message loads the world of the server's info,
//                           walks its entity text to the end and once more, logging
//                           "entity tokens=<n> first=<token> last=<token> end=<token>
//                           again=<token>", logs "shader name=<name>" of kRemapFrom's
//                           handle, remaps kRemapFrom to kRemapTo and sets the alternative
//                           shader tokens kAltTokens
//   "cgame-game"            the game mode below renders a scene: at the init message it
//                           registers kGameShaders, kGameModel, kGameSkin and
//                           kGameAnimation and loads the world "maps/<map>.bsp" of the
//                           server's info; at each active-frame message the scene is
//                           cleared, each entity of the newest snapshot added with the
//                           model at its position, and the scene rendered over the window
//                           from the player's eye (the player state's origin raised by its
//                           view height, facing its view angles) with a horizontal field
//                           of view of 90 degrees, the vertical one from the window's
//                           aspect, at the frame's time; at each draw-screen message it
//                           draws the menu's pictures
//   "cgame-bench:<minor>:<n>:<number>" at each active-frame message sends n requests
//                           (minor, int32 number) and takes each reply unread, for the
//                           benchmarks; no frame lines, as in "cgame-quiet"
//   "cgame-update"          asks for a screen update at each draw-screen message (nested
//                           in the redraw) and at each focus message, logging the answers
//   "cgame-consolelines"    logs each console line it is sent ("consoleline <line>") to
//                           the terminal and the log file, never back to the console; other
//                           scenarios take the lines silently
//   "cgame-screens"         the screens a player sees: at each draw-screen message outside
//                           the game, the central 4:3 part of the window filled with the
//                           "white" shader in kScreenColours of the connection state; at the
//                           init message the game mode's registrations, the sound
//                           kToneSound registered and started on the local emitter through
//                           the command buffer (logging "tone <sample handle>"), one screen
//                           update, then, while the file named by
//                           the environment's TEST_CGAME_HOLD exists, a hold (logging
//                           "holding" and "let go"); in the game the game mode's scene, with
//                           the menu's pictures as its overlay
//   "cgame-pictures"        at each draw-screen message draws kPicturesText's frame through
//                           the command buffer: "_white" over the window in (0.25, 0.5,
//                           0.75, 1); kPicturesText in "gfx/2d/bigchars" cells of 16 × 16
//                           pixels at (40 + 16 i, 40) in (1, 0.75, 0.5, 1); in white,
//                           "textures/acc_dm3/comptop" (registered with flag 8) at (40, 100)
//                           256 × 256 and turned 30° at (400, 100); kPentagon over comptop
//                           as the indexed fan 0 1 2 0 2 3 0 3 4, and as 1 2 3 1 3 4 1 4 0
//                           moved by (300, 20); comptop at (900, 150) 256 × 256 inside the
//                           clip region (800, 100, 1000, 300), then the region's removal
//   "cgame-clock"           the "cgame-pictures" frame with comptop 128 × 128 on top at
//                           (40 + (t / 4) mod 512, 400), t the render time of the last
//                           active frame: pictures that move as a demo plays
//   "cgame-fill"            at each draw-screen message the whole window filled with the
//                           "white" shader in kScreenColours of the connection state, one
//                           opaque colour under whatever the engine draws on top; no frame
//                           lines, as in "cgame-quiet"
//
// Once it has received the init message (the game mode), at each active-frame message it
// asks for the current snapshot number and reads each new snapshot, logging
// "snapshot <number> <server time> origin <x> <y> <z>" and "command <text>" for each server
// command the snapshot carries, then reads its newest usercmd and its oldest held one,
// logging "usercmds zeroed" when the oldest held turns all zero bytes (the engine cleared
// its ring) after it was not.
class CGame {
public:
    static constexpr uint64_t kRingSize = 64 * 1024;
    static constexpr uint64_t kSmallBuffer = 100;
    static constexpr uint32_t kEntryId = 38;
    static constexpr const char* kMenuText = "MENU";
    static constexpr const char* kGameShaders[] = {"gfx/2d/bigchars", "white"};
    static constexpr const char* kGameModel = "models/powerups/health/large_cross.md3";
    static constexpr const char* kGameSkin = "models/players/sarge/head_default.skin";
    static constexpr const char* kGameAnimation = "models/players/sarge/idle.md5anim";
    // RGB by connection state 1 to 7, each a whole number of 8-bit levels.
    static constexpr float kScreenColours[8][3] = {{0.0f, 0.0f, 0.0f}, {0.2f, 0.4f, 0.6f}, {0.6f, 0.2f, 0.4f},
        {0.4f, 0.6f, 0.2f}, {0.8f, 0.4f, 0.2f}, {0.2f, 0.8f, 0.4f}, {0.4f, 0.2f, 0.8f}, {0.8f, 0.8f, 0.2f}};
    static constexpr const char* kRemapFrom = "gfx/2d/numbers/one_32b";
    static constexpr const char* kRemapTo = "gfx/2d/numbers/two_32b";
    static constexpr const char* kAltTokens = "red,blue";
    static constexpr const char* kPicturesText = "Tallowmere";
    // A scene polygon's vertex as the engine reads it: position, texture coordinates, colour.
    struct PolyVertex {
        float xyz[3];
        float st[2];
        uint8_t modulate[4];
    };
    static constexpr PolyVertex kPentagon[5] = {
        {{520, 430, 0}, {0.5f, 0.0f}, {255, 0, 0, 255}},
        {{625, 506, 0}, {1.0f, 0.35f}, {0, 255, 0, 200}},
        {{585, 629, 0}, {0.8f, 0.9f}, {0, 0, 255, 128}},
        {{455, 629, 0}, {0.2f, 0.9f}, {255, 255, 0, 64}},
        {{415, 506, 0}, {0.0f, 0.35f}, {255, 255, 255, 255}},
    };

    CGame(ModuleEnd& engine, std::string scenario);

    // The start-up message (minor 0), which created the module.
    void StartUp(int32_t engineTime);
    // Serves an engine message; false for one it does not know, left unread.
    bool Handle(uint32_t id, IPC::Reader& reader, IPC::Channel& channel);

private:
    void Log(const std::string& text);
    // A line for one frame; none in the quiet scenario.
    void FrameLog(const std::string& text);
    void HandOver();
    void Consume();
    void WriteEntry(const std::vector<uint8_t>& message);
    void Init(IPC::Reader& reader);
    // The connection state it was asked to draw.
    int32_t DrawScreen(IPC::Reader& reader);
    void DrawMenu();
    void RegisterPictures();
    void DrawPictures();
    // True when the engine has dropped the exchange (nothing more may be sent).
    bool Misbehave();
    void AwaitTheEngine();
    void PlayGame();
    void RegisterGame(const std::string& serverInfo);
    void PlayTone();
    // The central 4:3 part of the window, or all of it.
    void FillScreen(int32_t state, bool wholeWindow);
    void HoldInit();
    void RenderScene(int32_t time);
    void CallRenderer(const std::string& serverInfo);
    void UpdateScreen(const std::string& what);
    void Bench();

    ModuleEnd& m_engine;
    std::string m_scenario;
    IPC::SharedMemory m_buffer;
    bool m_inGame = false;
    int32_t m_lastSnapshot = 0;
    bool m_oldestZero = true;
    int32_t m_model = 0;
    int32_t m_vidWidth = 0;
    int32_t m_vidHeight = 0;
    int32_t m_white = 0;
    int32_t m_characters = 0;
    int32_t m_comptop = 0;
    int32_t m_renderTime = 0;
    std::array<float, 3> m_viewOrigin {};
    std::array<float, 3> m_viewAngles {};
    std::vector<std::pair<int32_t, std::array<float, 3>>> m_entities;
};

} // namespace TestModule
