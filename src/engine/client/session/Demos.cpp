/*
 * Records the running game to a demo file and plays such files back as if their messages came from
 * a server. A file is a row of records, each a sequence number, a length and the message bytes,
 * closed by a record of -1 and -1. Recording opens with a gamestate built from the client's own
 * records; after that CL_AppendDemoMessage adds the messages that arrive. Playback feeds one
 * record per CL_ReadDemoMessage to CL_ParseServerMessage, and leaves by a thrown drop at the end.
 * Both directions share one file handle, so a disconnect has to come before a new playback.
 */
#include "engine/client/session/Demos.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/formats/ByteOrder.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/network/DeltaState.h"
#include "engine/network/Message.h"
#include "engine/network/NetAddress.h"

namespace {

using Cvar::ReadOnly;

// These two mirror the recording for the user; starting and stopping set them with SetValueForce.
Cvar::Cvar<bool> cvar_demoRecording("demo.status.isrecording",
    "(Read-only) Whether there is a demo currently being recorded", ReadOnly, false);
Cvar::Cvar<std::string> cvar_demoFileName("demo.status.filename",
    "(Read-only) Name of the demo currently being recorded", ReadOnly, "");

// Server message opcodes of the gamestate the recorder writes.
constexpr int kSvcGamestate = 2;
constexpr int kSvcConfigstring = 3;
constexpr int kSvcBaseline = 4;
constexpr int kSvcEOF = 8;

// Matches the four digits of the "%04d" in the video names: 0000 to 9999.
constexpr int kVideoNames = 10000;

// The file of the demo being recorded or played; 0 for none. Playback and recording never
// overlap: playing disconnects first, which stops a recording.
int demoFile = 0;
// The argument of the last demo_play, cut to 63 characters; demo_video builds its numbered names
// from it.
std::string demoName;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

// Writes the lowest byte first whatever the host's byte order, as ReadInt expects: 0x01020304
// becomes 04 03 02 01, and -1 becomes four 0xFF bytes. The unsigned cast makes the shifts well
// defined for negative values.
void WriteInt(int32_t value)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    (void)FS_Write(bytes, 4, demoFile);
}

// CL_ReadDemoMessage reads the fields in this same order, so the two must change together.
void WriteRecord(int32_t sequence, const uint8_t* bytes, int32_t length)
{
    WriteInt(sequence);
    WriteInt(length);
    (void)FS_Write(bytes, length, demoFile);
}

// Reads a little-endian int32; false when fewer than four bytes are left.
bool ReadInt(int32_t& value)
{
    uint8_t bytes[4];
    if (FS_Read(bytes, 4, demoFile) != 4)
        return false;
    value = static_cast<int32_t>(ByteOrder::ReadLittle32(bytes));
    return true;
}

// The map's base name: the path cut at its last '.' and at its last '/'.
std::string MapBaseName()
{
    // "maps/town.bsp" gives "town"; a path without a dot or slash is kept whole, and an empty one
    // stays empty.
    std::string_view path = Client::Game().mapPath;
    if (const size_t dot = path.rfind('.'); dot != std::string_view::npos)
        path = path.substr(0, dot);
    if (const size_t slash = path.rfind('/'); slash != std::string_view::npos)
        path = path.substr(slash + 1);
    return std::string(path);
}

std::string AutomaticName()
{
    qtime_t now;
    (void)Com_RealTime(&now);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give "2024-01".
    return Str::Format("%04i-%02i-%02i_%02i%02i%02i_%s_%s", 1900 + now.tm_year, now.tm_mon + 1, now.tm_mday,
        now.tm_hour, now.tm_min, now.tm_sec, NET_AdrToString(Client::Connection().handshakeAddress), MapBaseName());
}

// What the gamestate parser reads: configstrings, baselines and the client number, as the
// message the server would have sent for this map.
void WriteGamestate(msg_t& msg)
{
    const Client::ClientConnectionState& clc = Client::Connection();
    const Client::ClientGame& cl = Client::Game();
    // This record goes through CL_ParseServerMessage on playback, so the order of the fields here
    // is part of the file format.
    MSG_WriteLong(&msg, clc.lastQueuedCommand);
    MSG_WriteByte(&msg, kSvcGamestate);
    MSG_WriteLong(&msg, clc.lastServerCommand);
    for (size_t i = 0; i < cl.configstrings.size(); ++i) {
        // Empty strings can be left out because each one written carries its index.
        if (cl.configstrings[i].empty())
            continue;
        MSG_WriteByte(&msg, kSvcConfigstring);
        MSG_WriteShort(&msg, static_cast<int32_t>(i));
        MSG_WriteBigString(&msg, cl.configstrings[i].c_str());
    }
    // Baselines are written as differences from a zeroed entity, so the reader needs no earlier
    // state. A baseline with number 0 counts as an unused slot.
    const entityState_t nothing {};
    for (const entityState_t& baseline : cl.baselines) {
        if (baseline.number == 0)
            continue;
        MSG_WriteByte(&msg, kSvcBaseline);
        MSG_WriteDeltaEntity(&msg, &nothing, &baseline, true);
    }
    // The first end mark closes the list of configstrings and baselines; the one after the client
    // number closes the message.
    MSG_WriteByte(&msg, kSvcEOF);
    MSG_WriteLong(&msg, clc.clientNum);
    MSG_WriteByte(&msg, kSvcEOF);
}

// Resetting the handle to 0 makes a second call harmless, which CL_CloseDemos relies on after it
// has stopped a recording.
void CloseDemoFile()
{
    if (demoFile)
        (void)FS_FCloseFile(demoFile);
    demoFile = 0;
}

// The name of a demo to play: the argument as it is when it carries the protocol's
// extension, else with the extension added.
std::string PlaybackName(const std::string& argument, int protocol)
{
    // The test is made per protocol: "a.dm_85" becomes "demos/a.dm_85" for 85, but
    // "demos/a.dm_85.dm_86" for 86. The extension is compared without regard to case.
    const std::string extension = Str::Format(".dm_%d", protocol);
    if (argument.size() >= extension.size()
        && Str::IsIEqual(std::string_view(argument).substr(argument.size() - extension.size()), extension))
        return "demos/" + argument;
    return Str::Format("demos/%s.dm_%d", argument, protocol);
}

class DemoRecordCmd : public Cmd::StaticCmd {
public:
    DemoRecordCmd()
        : StaticCmd("demo_record", Cmd::SYSTEM, "Begins recording a demo from the current position")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() > 2) {
            PrintUsage(args, "[demoname]", "");
            return;
        }
        const Client::ClientConnectionState& clc = Client::Connection();
        if (clc.demoRecording) {
            Logger().Warn("Already recording.");
            return;
        }
        // The opening gamestate is copied from the client's records of the current map, so
        // recording waits until the client is in the game.
        if (Client::Static().state != Client::ConnState::Active) {
            Logger().Warn("You must be in a level to record.");
            return;
        }
        // Only advice: the recording starts all the same.
        if (clc.handshakeAddress.type == Net::AddressType::Loopback && Cvar_VariableValue("g_synchronousClients") == 0.0f)
            Logger().Warn("You should set '%s' for smoother demo recording", "g_synchronousClients 1");
        CL_StartDemoRecording(args.Argc() == 2 ? args.Argv(1) : "");
    }
};

class DemoRecordStopCmd : public Cmd::StaticCmd {
public:
    DemoRecordStopCmd()
        : StaticCmd("demo_record_stop", Cmd::SYSTEM, "Stops recording a demo")
    {
    }

    void Run(const Cmd::Args&) const override
    {
        if (!Client::Connection().demoRecording) {
            Logger().Notice("Not recording a demo.");
            return;
        }
        CL_StopDemoRecording();
    }
};

class DemoPlayCmd : public Cmd::StaticCmd {
public:
    DemoPlayCmd()
        : StaticCmd("demo_play", Cmd::SYSTEM, "Starts playing a demo file")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() != 2) {
            PrintUsage(args, "<demoname>", "starts playing a demo file");
            return;
        }
        Cvar_Set("sv_killserver", "1");
        // Must come before demoFile is set. Stopping a recording writes the end record to the
        // handle in demoFile and closes it, which would otherwise hit the demo about to be played.
        CL_Disconnect(true);

        const std::string& argument = args.Argv(1);
        std::string name;
        int file = 0;
        // The first name that opens wins. If neither does, the drop below names the last one
        // tried.
        for (int protocol : {85, kDemoProtocol}) {
            name = PlaybackName(argument, protocol);
            if (FS_FOpenFileRead(name, &file) >= 0 && file)
                break;
            file = 0;
        }
        if (!file)
            Sys::Drop("couldn't open %s", name);
        demoFile = file;
        demoName = argument.substr(0, 63);

        Client::ClientConnectionState& clc = Client::Connection();
        Con_ForceClose();
        clc.demoPlaying = true;
        // No handshake takes place: the state is set directly, as if a server had accepted the
        // client.
        Client::Static().state = Client::ConnState::Connected;
        // Reads on until the parsed messages have carried the state past loading; frames read the
        // rest. A demo that ends sooner leaves the loop through the throw in CL_DemoCompleted, and
        // the line after the loop is not reached.
        for (;;) {
            const Client::ConnState state = Client::Static().state;
            if (state != Client::ConnState::Connected && state != Client::ConnState::Downloading
                && state != Client::ConnState::Loading)
                break;
            CL_ReadDemoMessage();
        }
        clc.demoFirstFrameSkipped = false;
    }

    Cmd::CompletionList Complete(int argNum, const Cmd::Args&, const std::string& prefix) const override
    {
        if (argNum != 1)
            return {};
        return FS::HomePath::CompleteFilename(prefix, "demos", Str::Format(".dm_%d", kDemoProtocol), false, true);
    }
};

class DemoVideoCmd : public Cmd::StaticCmd {
public:
    DemoVideoCmd()
        : StaticCmd("demo_video", Cmd::SYSTEM, "Begins recording a video from the current demo")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() > 2) {
            PrintUsage(args, "[filename]", "");
            return;
        }
        if (!Client::Connection().demoPlaying) {
            Logger().Notice("The demo_video command can only be used when playing back demos");
            return;
        }
        std::string name;
        if (args.Argc() == 2) {
            name = Str::Format("videos/%s.avi", args.Argv(1));
        } else {
            // Takes the lowest free number: with town-0000.avi and town-0001.avi present, the
            // video goes to town-0002.avi. A found name ends the loop.
            for (int i = 0; i < kVideoNames && name.empty(); ++i) {
                std::string candidate = Str::Format("videos/%s-%04d.avi", demoName, i);
                if (!FS::HomePath::FileExists(candidate))
                    name = std::move(candidate);
            }
            if (name.empty()) {
                Logger().Warn("no free file names to create video");
                return;
            }
        }
        Logger().Notice("Writing demo video to %s", name);
        (void)CL_OpenAVIForWriting(name);
    }
};

class DemoStopVideoCmd : public Cmd::StaticCmd {
public:
    DemoStopVideoCmd()
        : StaticCmd("demo_video_stop", Cmd::SYSTEM, "Stops recording a video")
    {
    }

    void Run(const Cmd::Args&) const override { CL_FinishAVIFile(); }
};

const DemoRecordCmd demoRecordCmd;
const DemoRecordStopCmd demoRecordStopCmd;
const DemoPlayCmd demoPlayCmd;
const DemoVideoCmd demoVideoCmd;
const DemoStopVideoCmd demoStopVideoCmd;

} // namespace

bool CL_PlayingDemo()
{
    return Client::Connection().demoPlaying;
}

// The flags and cvars change only once the file is open, so a failed open leaves the client not
// recording.
void CL_StartDemoRecording(const std::string& requested)
{
    const std::string name = requested.empty() ? AutomaticName() : requested;
    // The file system's name rule keeps every name inside demos/.
    const std::string path = Str::Format("demos/%s.dm_%d", name, kDemoProtocol);
    const int file = FS_FOpenFileWrite(path);
    if (!file) {
        Logger().Warn("couldn't open %s.", path);
        return;
    }
    demoFile = file;
    Logger().Notice("recording to %s.", path);
    Client::ClientConnectionState& clc = Client::Connection();
    clc.demoRecording = true;
    Cvar::SetValueForce("demo.status.isrecording", "on");
    Cvar::SetValueForce("demo.status.filename", name);
    // While this is set CL_AppendDemoMessage writes nothing, and the gamestate stays the only
    // record. Messages are appended after their parse, so one whose parse clears the flag is
    // itself recorded.
    clc.demoWaitsForFull = true;

    std::array<uint8_t, kMaxMsgLen> buffer;
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int32_t>(buffer.size()));
    WriteGamestate(msg);
    // One less than the last message received, so that the gamestate sorts before the messages
    // that follow: after message 500 it is stored as 499.
    WriteRecord(clc.lastMessageSequence - 1, msg.data, msg.usedBytes);
}

void CL_StopDemoRecording()
{
    Client::ClientConnectionState& clc = Client::Connection();
    // Beyond making repeated calls harmless, this keeps the end record out of a file that is open
    // for playback.
    if (!clc.demoRecording)
        return;
    // Sequence -1 and length -1 form the end record; the reader stops at the length. Both must be
    // written before the handle is closed and reset.
    WriteInt(-1);
    WriteInt(-1);
    CloseDemoFile();
    clc.demoRecording = false;
    clc.demoWaitsForFull = false;
    Cvar::SetValueForce("demo.status.isrecording", "off");
    Cvar::SetValueForce("demo.status.filename", "");
    Logger().Notice("Stopped demo.");
}

void CL_CloseDemos()
{
    // The recording goes first, since it still needs the open handle for its end record. For a
    // demo being played this call does nothing, and the next one closes the file.
    CL_StopDemoRecording();
    CloseDemoFile();
}

void CL_AppendDemoMessage(const msg_t& msg, int32_t sequence, int32_t headerBytes)
{
    const Client::ClientConnectionState& clc = Client::Connection();
    // The last test keeps the length from going negative; a message of nothing but its header
    // gives a record of length 0.
    if (!clc.demoRecording || clc.demoWaitsForFull || headerBytes > msg.usedBytes)
        return;
    // The channel's header is left out because the record holds the sequence itself and playback
    // bypasses Netchan_Process. With 120 bytes used and a header of 4, 116 are written.
    WriteRecord(sequence, msg.data + headerBytes, msg.usedBytes - headerBytes);
}

// Plays one record. The calls to CL_DemoCompleted need no return after them, because it always
// throws; if it ever returned, reading would go on with unset data.
void CL_ReadDemoMessage()
{
    if (!demoFile)
        CL_DemoCompleted();
    Client::ClientConnectionState& clc = Client::Connection();
    int32_t sequence = 0;
    if (!ReadInt(sequence))
        CL_DemoCompleted();
    clc.lastMessageSequence = sequence;

    std::array<uint8_t, kMaxMsgLen> buffer;
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int32_t>(buffer.size()));
    int32_t length = 0;
    if (!ReadInt(length) || length == -1)
        CL_DemoCompleted();
    // Checked before the read, as the buffer holds exactly kMaxMsgLen bytes; a message of that
    // very length still fits.
    if (length > kMaxMsgLen)
        Sys::Drop("CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");
    // A negative length is refused by the read with its own drop.
    if (FS_Read(buffer.data(), length, demoFile) != length) {
        Logger().Notice("Demo file was truncated.");
        CL_DemoCompleted();
    }
    // The bytes came from the file and not through the message writers, so the used size is set by
    // hand before reading starts at the first byte.
    msg.usedBytes = length;
    // Counts as a packet received now, just as SequencedPacket does for the network.
    clc.lastReceiveTime = Client::Static().clientTime;
    MSG_BeginReading(&msg);
    CL_ParseServerMessage(msg);
}

// Ends the playback by throwing and leaves the demo file open for CL_CloseDemos.
void CL_DemoCompleted()
{
    const Client::ClientConnectionState& clc = Client::Connection();
    if (Cvar_VariableValue("demo.timedemo") != 0.0f) {
        const int elapsed = Sys::Milliseconds() - clc.timedemoStartMsec;
        // Guards the division below. 3000 frames in 60000 ms print as 60.0s and 50.0 fps.
        if (elapsed > 0) {
            Logger().Notice("%i frames, %3.1fs: %3.1f fps", clc.timedemoFrames, elapsed / 1000.0,
                clc.timedemoFrames * 1000.0 / elapsed);
        }
    }
    throw Sys::DropErr(false, "Demo completed");
}
