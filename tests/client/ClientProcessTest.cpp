// The real executable as a client: against a stand-in server that does what a real one never
// does, against a second engine process that runs a map (also for its browser and remote
// console), and against its own local server.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/string/Format.h"
#include "engine/core/testing/LogText.h"
#include "engine/filesystem/PakChecksum.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "tests/vmhost/sgame/MapPackages.h"

namespace {

using FS::Test::Quote;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The peers' script with the engine's words; the engine's console is driven by the script.
// A wrapper (the Xvfb script) runs the script and its engines.
std::string RunPeers(FS::Test::TestTree& dir, const std::string& mode, const std::string& engineWords,
    const std::string& wrapper = "")
{
    const std::string command = "env TMPDIR=" + Quote(dir.Root()) + " timeout 240 " + wrapper + Quote(VEXMOR_SYSTEM_PYTHON) + " "
        + Quote(VEXMOR_SOURCE_DIR "/src/engine/client/testdata/client_peers.py") + " " + mode + " " + engineWords
        + " 2>&1";
    int status = -1;
    std::string log = FS::Test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << log;
    return log;
}

// The map is played with the test cgame: without a cgame the map start drops. GLSL programs
// are built when first used: building every one at the map start takes seconds on the test
// display's software GL.
constexpr const char* kTestCGame = " -set vm.cgame.type 3 -set test.cgame.scenario cgame -set r_lazyShaders 2";

std::string Engine(FS::Test::TestTree& dir, const std::string& home, const std::string& port,
    const std::string& pakFolder = "pkg", const std::string& program = "vexmor")
{
    dir.MakeDir(home);
    return Quote(std::string(VEXMOR_BINARY_DIR) + "/" + program) + " -homepath " + Quote(dir.Path(home)) + " -libpath "
        + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(dir.Path(pakFolder))
        + " -set net_enabled 1 -set net_ip 127.0.0.1 -set net_port " + port + kTestCGame;
}

// Our server in a second process, on the port the peers' script chooses, with the test game.
std::string OurServer(FS::Test::TestTree& dir, const std::string& settings = "", const std::string& program = "vexmor")
{
    return Engine(dir, "server", "{port}", "pkg", program) + " -set vm.sgame.type 3 -set test.sgame.scenario game"
        + settings + " +map " + MapServerTest::kMap;
}

// The findings before the engine's log.
std::string Findings(const std::string& log)
{
    return log.substr(0, log.find("--- "));
}

// The findings without the Xvfb script's report of the GL driver.
std::string FindingsUnderXvfb(const std::string& log)
{
    std::string findings;
    std::istringstream lines(Findings(log));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("OpenGL "))
            findings += line + "\n";
    }
    return findings;
}

TEST(ClientProcess, HandshakeWithAStandInServer)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string log = RunPeers(dir, "standin", Engine(dir, "home", "0"));
    const std::string findings = Findings(log);

    EXPECT_THAT(findings, HasSubstr("first getchallenge\nsecond getchallenge\n")) << log;
    // 3000 ms of the client's clock, whose frames advance it at their start: the wall clock may
    // see a little less when the first send came late in a slow frame (the exact interval in
    // client time is the unit tests' part).
    const size_t interval = findings.find("interval ");
    ASSERT_NE(interval, std::string::npos) << log;
    EXPECT_GE(std::stod(findings.substr(interval + 9)), 2900.0) << log;
    EXPECT_THAT(findings, HasSubstr("clear ok\n")) << log;
    // The user info with the four keys set last, in this order.
    const size_t connect = findings.find("connect \\");
    ASSERT_NE(connect, std::string::npos) << log;
    const std::string info = findings.substr(connect + 8, findings.find('\n', connect) - connect - 8);
    EXPECT_THAT(info, MatchesRegex(".*\\\\protocol\\\\86\\\\qport\\\\[0-9]+\\\\challenge\\\\1234\\\\pubkey\\\\[0-9a-f]{512}"))
        << info;
    EXPECT_THAT(info, HasSubstr("\\name\\UnnamedPlayer")) << info;
    EXPECT_THAT(findings, HasSubstr("connected\n")) << log;
    EXPECT_THAT(findings, HasSubstr("echo hello\n")) << log;
    EXPECT_THAT(findings, HasSubstr("state after err_dialog disconnected\n")) << log;

    EXPECT_THAT(log, HasSubstr("connectResponse from a different address. Ignored.\n"));
    EXPECT_THAT(log, MatchesRegex("(.|\n)*127\\.0\\.0\\.1:[0-9]+ should have been 127\\.0\\.0\\.1:[0-9]+\n(.|\n)*"));
    EXPECT_THAT(log, HasSubstr("Dup connect received. Ignored.\n"));
    EXPECT_THAT(log, MatchesRegex("(.|\n)*127\\.0\\.0\\.1:[0-9]+: Runt packet\n(.|\n)*"));
    EXPECT_THAT(log, HasSubstr("something went wrong"));
    EXPECT_THAT(log, HasSubstr("Server disconnected:\n^7you are banned"));
    // The stranger's challenge did not take the handshake over.
    EXPECT_THAT(findings, Not(HasSubstr("challenge\\999"))) << log;
}

TEST(ClientProcess, ConnectsToOurServerInAnotherProcess)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string server = OurServer(dir);
    const std::string log = RunPeers(dir, "ourserver", server + " --client " + Engine(dir, "client", "0"));
    EXPECT_EQ(Findings(log), "active\nserver text\nlisted\n") << log;
}

TEST(ClientProcess, AMapStartedInTheProcessConnectsOverTheLoopback)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string engine = Engine(dir, "home", "0") + " -set vm.sgame.type 3 -set test.sgame.scenario game +map "
        + MapServerTest::kMap;
    const std::string log = RunPeers(dir, "localmap", engine);
    EXPECT_EQ(Findings(log), "active\nloopback\n") << log;
}

// The main road with a second process: the client plays our server's map with the test cgame
// (snapshots rising, the first one full, a restart on the server reaching the cgame once),
// then leaves and its cgame goes back to its menu in a fresh module. Through the relay,
// one datagram in ten of each direction is lost on the way; the relay also makes the server
// code snapshots against a message the client never got, which the client must discard
// until the full snapshot it asks for, and it sees the three packets of the disconnect. The
// client logs at debug level there for the discard's line. The log must not hold the
// client's trace lines back as repeats: a slow client's first ten snapshots are all full
// (the server sends one a frame and codes none against a message 29 or more before), and
// the deltas that follow would never show.
TEST(ClientProcess, PlaysTheMapOfOurServerInAnotherProcessAndLeaves)
{
    for (const bool relay : {false, true}) {
        SCOPED_TRACE(relay ? "through the lossy relay" : "direct");
        FS::Test::TestTree dir;
        dir.MakeDir("pkg");
        ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
        const std::string server = OurServer(dir);
        const std::string client = Engine(dir, "client", "0") + " -set cl_shownet 3 -set logs.suppression.enabled 0"
            + (relay ? " -set logs.level.default debug" : "");
        const std::string log = RunPeers(dir, "game", server + (relay ? " --relay" : "") + " --client " + client);
        EXPECT_EQ(Findings(log),
            std::string("active\ncgame trace\nsnapshots rise\nfirst snapshot full, then deltas\nconfigstrings\nmap_restart once\n")
                + (relay ? "lost base discarded, full snapshot asked and kept\nactive through losses\n" : "")
                + "fresh menu module\nslot freed\n" + (relay ? "disconnect sent three times at once\n" : ""))
            << log;
    }
}

// With a Mumble link object made as Mumble makes it, the position the client writes to it
// follows the player that "+forward" moves on our server in another process.
TEST(ClientProcess, TheMumbleLinkFollowsThePlayerMovedByForward)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    // The later setting of the scenario holds.
    const std::string server = OurServer(dir, " -set test.sgame.scenario game-walk");
    const std::string log = RunPeers(dir, "mumble", server + " --client " + Engine(dir, "client", "0") + " -set cl_useMumble 1");
    EXPECT_EQ(Findings(log),
        "active\nlinked\nlink at the standing player\nlink follows the walk\nlink at the player where it stopped\n")
        << log;
}

// The usercmds the client builds move the player on our server, in a second process and in
// the client's own: "+forward" gives full forward moves at the game, and nothing else until
// "-forward", while it carries the player along; "-forward" stops it, "+speed" walks, and the
// buttons the cgame registered at its initialisation reach the game as their bits.
TEST(ClientProcess, TheClientsUsercmdsMoveThePlayer)
{
    // One tree for both rows, each with homes of its own: a failure in the first leaves the
    // packages for the second.
    FS::Test::TestTree dir;
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "+map in one process" : "our server in another process");
        const std::string game = std::string(" -set vm.sgame.type 3 -set test.sgame.scenario game-walk +map ") + MapServerTest::kMap;
        const std::string engines = local ? Engine(dir, "home", "0") + game
                                          : Engine(dir, "server", "{port}") + game + " --client " + Engine(dir, "client", "0");
        const std::string log = RunPeers(dir, "walk", engines);
        EXPECT_EQ(Findings(log),
            "active\nstanding\nforward 127\nmoved more than 50\nstopped\nheld at 127\nwalks at 64\nattack and use\n")
            << log;
    }
}

// The engine's window on a display of its own, driven from outside as a player would through
// XTEST: keys and text reach the cgame, bound keys and buttons the sgame's usercmds, the cgame's mouse
// mode 0 grabs and hides the pointer and turns the view by the motion, the console key opens
// the console, whose field takes the typed line that Enter runs (with no command put before
// it), "in_restart" starts the input again and the window's close message quits.
TEST(ClientProcess, InputFromTheDisplayReachesTheGame)
{
    FS::Test::TestTree dir;
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string engine = Engine(dir, "home", "0")
        + " -set vm.sgame.type 3 -set test.sgame.scenario game-walk -set test.cgame.scenario cgame-input"
          " -set sensitivity 5 -set m_yaw 0.022 -set cl_mouseAccel 0 -set m_filter 0 -set logs.level.client.mouse verbose"
          " -set cl_consoleCommand ''"
          " +map "
        + MapServerTest::kMap;
    const std::string log
        = RunPeers(dir, "input", engine, "bash " + Quote(VEXMOR_SOURCE_DIR "/tools/with-xvfb.sh") + " ");
    EXPECT_EQ(FindingsUnderXvfb(log),
        "active\nfocused\nkey reached the cgame\ntext reached the cgame\nforward while held\nattack while held\ngrabbed and hidden\n"
        "turned by -dx * sensitivity * m_yaw\nconsole key opened the console\n]echo hi, then hi\n"
        "console key closed the console\nin_restart, then mode 0 again\nclosed\n")
        << log;
}

// The graphical console over the test cgame's one-colour fill in a 1280 x 720 window of a
// display of its own, every pixel against pictures the peers' script works out with Pillow
// from the package's font and bigchars: the background and border blended over the fill,
// the banners, the scrollbar, the input line's clock and cursor, coloured lines and a wide
// character, the last rows of a long scrollback with a key binding in the field, and a search
// that scrolls up under the "^" markers; once with the TrueType font (every channel within
// 3 levels), once with the bitmap font (within 2). The bitmap font's picture is
// mip-mapped, and llvmpipe's anisotropic filtering smears it over three pixels even drawn
// texel for texel: the test display's GL draws it without.
TEST(ClientProcess, TheConsoleOnScreenMatchesPillowsGlyphs)
{
    FS::Test::TestTree dir;
    dir.MakeDir("home");
    const std::string engine = Quote(VEXMOR_BINARY_DIR "/vexmor") + " -homepath " + Quote(dir.Path("home")) + " -libpath "
        + Quote(VEXMOR_MODULE_DIR) + " -pakpath " + Quote(VEXMOR_BINARY_DIR "/pkg")
        + " -set vm.cgame.type 3 -set test.cgame.scenario cgame-fill -set r_mode -1 -set r_customwidth 1280"
          " -set r_customheight 720 -set r_fullscreen 0 -set cl_consoleFontScaling 0 -set con_animationType 0"
          " -set r_ext_texture_filter_anisotropic 0";
    const std::string log
        = RunPeers(dir, "console", engine, "bash " + Quote(VEXMOR_SOURCE_DIR "/tools/with-xvfb.sh") + " ");
    EXPECT_EQ(FindingsUnderXvfb(log),
        "truetype colours matches\ntruetype rows matches\ntruetype search matches\n"
        "bitmap colours matches\nbitmap rows matches\nbitmap search matches\n")
        << log;
}

// The browser and the remote console of a second process: a ping, a status request and
// "status" through rcon at each level.
TEST(ClientProcess, PingStatusAndRconAgainstOurServer)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string server = OurServer(dir, " -set rcon.server.password pw -set server.private 0");
    const std::string client = Engine(dir, "client", "0") + " -set logs.level.default debug";
    const std::string log = RunPeers(dir, "browser", server + " --client " + client);
    EXPECT_EQ(Findings(log), "ping answered\nstatus printed\nrcon 0 answered\nrcon 1 answered\nrcon 2 answered\n") << log;
    EXPECT_THAT(log, HasSubstr("num: score: ping: name:"));
}

// The test cgame's game on our server in another process for 20 seconds of game time, in
// an engine that reports the render commands its back end executed: every frame one scene
// seen from the player's eye (the player state's origin raised by its view height) with the
// snapshot's entities, and the pictures; the registrations at message 1 and one consume per
// draw in the cgame's trace; a restart on the server clears the client's usercmds once.
TEST(ClientProcess, TheTestCGamesGameRendersOneSceneAFrameOnOurServer)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    // Moving entities that every snapshot carries.
    const std::string server = OurServer(dir, " -set test.sgame.scenario game-movers");
    const std::string client = Engine(dir, "client", "0", "pkg", "vexmor_scene_recorder")
        + " -set test.cgame.scenario cgame-game -set vm.cgame.logSyscalls on";
    const std::string log = RunPeers(dir, "scene", server + " --client " + client);
    EXPECT_EQ(Findings(log),
        "active\n20 s played\nno drop\none scene a frame\nentities added\nusercmds zeroed once\n"
        "trace: registrations at message 1, a consume a draw\n")
        << log;
}

// A game on our server in another process recorded for 20 seconds of its time, played back
// with the test cgame to its end, then again as a time demo: 50 ms of game a frame, and a
// report that counts them. The server allows cheats: the time demo's switch is one.
TEST(ClientProcess, RecordsAGameOfOurServerAndPlaysItBackAlsoAsATimeDemo)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string server = OurServer(dir, " -set sv_cheats 1");
    const std::string log = RunPeers(dir, "demo", server + " --client " + Engine(dir, "client", "0"));
    EXPECT_EQ(Findings(log), "recorded\nplayed back\nno error\ntime demo reported\nframes counted\n50 ms a frame\n")
        << log;
}

// A client whose package folder lacks the map's package gets it from our server in another
// process and plays the map: streamed by the server, from a package host the server sends it
// to, and streamed after all when the host fails its PAKSERVER check.
TEST(ClientProcess, DownloadsTheMapPackageOfOurServerInAnotherProcess)
{
    struct Row {
        const char* what;
        const char* serverWords;
        const char* hostMarker; // none: no package host
        std::vector<std::string> asked;
        std::vector<std::string> logged;
        bool streamed;
    };
    const std::vector<Row> rows = {
        {"in-band", " -set sv_wwwDownload off", nullptr, {},
            {}, true},
        {"over HTTP", " -set sv_wwwDownload on -set sv_wwwBaseURL {www}", "ok", {"/ok/ok/PAKSERVER", "/ok/ok/{remote}"},
            {"Redirecting client 'UnnamedPlayer' to http://127.0.0.1:"}, false},
        {"in-band after a failed PAKSERVER check", " -set sv_wwwDownload on -set sv_wwwBaseURL {www}", "empty",
            {"/empty/ok/PAKSERVER"},
            {"Download server failed PAKSERVER check", "falling back to regular downloading for failed file"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FS::Test::TestTree dir;
        dir.MakeDir("pkg");
        ASSERT_TRUE(MapServerTest::MakeMapPackages(dir.Path("pkg")));
        // The client has the base package only; the host serves the map's under its remote
        // name, which carries the checksum.
        dir.MakeDir("clientpkg");
        dir.MakeDir("www");
        const std::string served = dir.Path(std::string("pkg/") + MapServerTest::kMapPakFile);
        std::filesystem::copy_file(dir.Path(std::string("pkg/") + MapServerTest::kBasePakFile),
            dir.Path(std::string("clientpkg/") + MapServerTest::kBasePakFile));
        const std::string name = std::string(MapServerTest::kMapPakFile);
        const std::string remote = Str::Format("%s_%08x.kzp", name.substr(0, name.size() - 4), FS::PakPath::ZipPakChecksum(served));
        std::filesystem::copy_file(served, dir.Path("www/" + remote));

        // The package streams at the client's highest rate: the default limit takes a minute.
        // The server logs each command the client sends.
        std::string server = Engine(dir, "server", "{port}") + " -set vm.sgame.type 3 -set test.sgame.scenario game"
            + " -set sv_dl_maxRate 99999 -set logs.level.server.clientCommands debug" + row.serverWords + " +map "
            + MapServerTest::kMap;
        if (row.hostMarker)
            server += " --host " + Quote(dir.Path("www")) + " " + row.hostMarker;
        const std::string client = Engine(dir, "client", "0", "clientpkg") + " -set rate 99999";
        const std::string log = RunPeers(dir, "download", server + " --client " + client);

        std::string expected = "active\n";
        for (std::string path : row.asked) {
            if (const size_t at = path.find("{remote}"); at != std::string::npos)
                path.replace(at, 8, remote);
            expected += "asked " + path + "\n";
        }
        EXPECT_EQ(Findings(log), expected) << log;
        for (const std::string& text : row.logged)
            EXPECT_THAT(log, HasSubstr(text));
        EXPECT_THAT(log, HasSubstr("sent command 'download " + remote + "'"));
        // The server repeats a redirect until its acknowledgement arrives; the repeats are no
        // downloads of their own.
        EXPECT_THAT(log, Not(HasSubstr("Server sending download, but no download was requested")));
        EXPECT_THAT(log, Not(HasSubstr("sent command 'stopdl'")));
        const std::string streaming = "clientDownload: 1 : file \"" + remote + "\" completed";
        if (row.streamed)
            EXPECT_THAT(log, HasSubstr(streaming));
        else
            EXPECT_THAT(log, Not(HasSubstr(streaming)));
        const std::string arrived = dir.Read(std::string("client/pkg/") + MapServerTest::kMapPakFile);
        const std::string original = dir.Read(std::string("pkg/") + MapServerTest::kMapPakFile);
        EXPECT_EQ(arrived.size(), original.size());
        EXPECT_TRUE(arrived == original);
    }
}

// A client in our server's game, its audio going to OpenAL Soft's wave writer, hears the tone
// its cgame plays on entering the game, and nothing before; again after "vid_restart" in the
// same file, and after "snd_restart" in the file the writer starts anew. The cgame's init
// draws through its screen update and holds the engine until the test lets it go.
TEST(ClientProcess, HearsTheGameThroughTheWaveWriterAcrossRestarts)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    dir.MakeDir("sounds/sound/test");
    int status = -1;
    FS::Test::RunCommand("cd " + Quote(dir.Path("sounds")) + " && sox -n -r 8000 -b 16 -c 1 sound/null.wav trim 0 0.01"
            + " && zip -q -X " + Quote(dir.Path(std::string("pkg/") + MapServerTest::kBasePakFile)) + " sound/null.wav"
            + " && sox -n -r 44100 -b 16 -c 1 sound/test/tone.wav synth 2 sine 440"
            + " && zip -q -X " + Quote(dir.Path("pkg/tone_1.kzp")) + " sound/test/tone.wav",
        &status);
    ASSERT_EQ(status, 0);
    const std::string wave = dir.Path("client.wav");
    dir.Write("alsoft.conf", "drivers = wave\nsample-type = int16\nfrequency = 48000\n[wave]\nfile = " + wave + "\n");
    const std::string hold = dir.Path("hold");
    const std::string client = "env -u ALSOFT_DRIVERS ALSOFT_CONF=" + Quote(dir.Path("alsoft.conf"))
        + " TEST_CGAME_HOLD=" + Quote(hold) + " " + Engine(dir, "client", "0") + " -set test.cgame.scenario cgame-screens";
    // A connected client loads the server's packages: the server names the tone's.
    const std::string log = RunPeers(dir, "sound",
        OurServer(dir, " -set fs_extrapaks tone") + " --wave " + Quote(wave) + " --hold " + Quote(hold) + " --client "
            + client);
    EXPECT_EQ(Findings(log),
        "before the game: silent\ninit: drew the loading screen and held\ngame: the tone\nvid_restart: the tone\n"
        "snd_restart: the tone\nsnd_restart: a new file\nlistAudioSamples: the tone\n")
        << log;
}

} // namespace

// One client in a 1280 x 720 window of a display of its own, started before our server: the
// connection screen is the test cgame's colour between black bars, exact within 1 level, and
// the console over it blends its background and border within 2; after "vid_restart" and
// "snd_restart" in the game a line logged before is still in "condump" and no cvar changed.
// The built base package brings the "white" picture the cgame fills with. While the cgame
// holds its init the window shows the loading colour; in the game, and again after each
// restart, the view shows the map under the menu's pictures, exact.
TEST(ClientProcess, ShowsTheConnectionScreenAndConsoleAndKeepsItsStateAcrossRestarts)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string built = " -pakpath " + Quote(VEXMOR_BINARY_DIR "/pkg");
    const std::string hold = dir.Path("hold");
    const std::string client = "env TEST_CGAME_HOLD=" + Quote(hold) + " " + Engine(dir, "client", "0") + built
        + " -set test.cgame.scenario cgame-screens -set r_mode -1 -set r_customwidth 1280 -set r_customheight 720"
          " -set r_fullscreen 0 -set con_animationType 0";
    // The dedicated server has no window: a listen server's would cover the client's, and the
    // capture of a covered window shows what covers it. The player stands at the map's spawn
    // point: the test game's default walk carries the view out of the map before the restarts.
    const std::string server = OurServer(dir, built + " -set test.sgame.scenario game-spawn", "vexmor-server");
    const std::string log = RunPeers(dir, "screens", server + " --hold " + Quote(hold) + " --client " + client,
        "bash " + Quote(VEXMOR_SOURCE_DIR "/tools/with-xvfb.sh") + " ");
    const std::string findings = FindingsUnderXvfb(log);
    for (const char* finding : {"connecting: exact\n", "console: background and border\n", "loading: exact\n",
             "game: the map and 1280x720, the overlay\n", "vid_restart: active again\n",
             "vid_restart picture: the map and 1280x720, the overlay\n", "snd_restart: active again\n",
             "snd_restart picture: the map and 1280x720, the overlay\n", "condump: the line before\n",
             "cvars unchanged\n"})
        EXPECT_THAT(findings, HasSubstr(finding)) << log;
}

// A fatal error once the window is up shows the system's error box, titled "Tallowmere", over
// the game window, and the process ends once the box is closed. The error is the base
// packages failing to load again after a drop.
TEST(ClientProcess, AFatalErrorShowsTheErrorBoxOverTheGameWindow)
{
    FS::Test::TestTree dir;
    dir.MakeDir("pkg");
    ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
    const std::string log
        = RunPeers(dir, "errorbox", Engine(dir, "home", "0"), "bash " + Quote(VEXMOR_SOURCE_DIR "/tools/with-xvfb.sh") + " ");
    EXPECT_EQ(FindingsUnderXvfb(log), "box: Tallowmere over the game window\nexit 1\n") << log;
    EXPECT_THAT(log, HasSubstr("Could not load extra pak 'nothere'"));
}

// A client playing our server's map restarts its renderer, then its audio with the renderer,
// and stays in the game: on OpenAL's null device audio comes back with its default sample
// (which the base package gets for it); with no device the client plays on without sound and
// says so at each start.
TEST(ClientProcess, RestartsItsRendererAndAudioWithoutLeavingOurServer)
{
    struct Row {
        const char* driver;
        const char* audio;
        size_t audioWarnings;
    };
    const Row rows[] = {
        {"null", "audio: 1 samples", 0},
        {"none", "audio: 0 samples", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.driver);
        FS::Test::TestTree dir;
        dir.MakeDir("pkg");
        ASSERT_TRUE(MapServerTest::MakeMapPackages(dir));
        dir.MakeDir("sounds/sound");
        int status = -1;
        FS::Test::RunCommand("cd " + Quote(dir.Path("sounds")) + " && sox -n -r 8000 -b 16 -c 1 sound/null.wav trim 0 0.01"
                + " && zip -q -X " + Quote(dir.Path(std::string("pkg/") + MapServerTest::kBasePakFile)) + " sound/null.wav",
            &status);
        ASSERT_EQ(status, 0);
        // The full shut-down at the end, which also lets the sanitizer build's leak check run.
        const std::string client = std::string("env ALSOFT_DRIVERS=") + row.driver + " " + Engine(dir, "client", "0")
            + " -set common.pedanticShutdown on";
        const std::string log = RunPeers(dir, "restart", OurServer(dir) + " --client " + client);
        EXPECT_EQ(Findings(log),
            std::string("vid_restart restarted the renderer and the cgame\nvid_restart: snapshots go on\nvid_restart: active\n"
                        "snd_restart restarted the renderer and the cgame\nsnd_restart: snapshots go on\nsnd_restart: active\n")
                + row.audio + "\none connection\n")
            << log;
        const size_t clientStart = log.find("--- client log");
        const std::string clientLog = log.substr(clientStart, log.find("--- log") - clientStart);
        // The start, the map's start, "vid_restart", and "snd_restart" twice: once itself, once
        // in its renderer restart.
        EXPECT_EQ(CountOccurrences(clientLog, "Couldn't initialize the audio subsystem."), row.audioWarnings) << clientLog;
        // The windows, contexts and audio devices of the restarts are all released: the
        // address-sanitizer build reports what leaked when the client exits.
        EXPECT_THAT(clientLog, Not(HasSubstr("LeakSanitizer"))) << clientLog;
        EXPECT_THAT(clientLog, Not(HasSubstr("AddressSanitizer"))) << clientLog;
    }
}
