/*
 * Keeps the graphical console's scrollback and its opening state in the shared record con. Once
 * per frame Con_ProcessPendingLines reads whether the console owns the input, advances the opening
 * and scrolling animations, then takes the queued log lines, offers them to the cgame and wraps
 * them into the scrollback. A change of the renderer's width rewraps the stored lines and sets the
 * edit line's width to match. The console commands clear, search, print or dump what is stored.
 */
#include "engine/client/console/GraphicalConsole.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Color.h"
#include "engine/core/string/String.h"
#include "engine/filesystem/LegacyFiles.h"

console_t con;

namespace Client {

GraphicalConsoleHandlers& GraphicalConsole()
{
    // Built on first use, so it exists whichever caller comes first.
    static GraphicalConsoleHandlers handlers;
    return handlers;
}

GraphicalConsoleHost& ConsoleHost()
{
    static GraphicalConsoleHost host;
    return host;
}

} // namespace Client

namespace {

// The width of a line while no renderer runs.
constexpr int kWidthWithoutRenderer = 78;
constexpr std::string_view kSkipNotify = "[skipnotify]";
constexpr std::string_view kExclusive = "EXCL: ";
// A notice longer than this is cut by the log; "grep" prints longer lines in chunks.
constexpr size_t kMaxNoticeBytes = 4095;

// Remembered here because Con_Init and Con_ToggleCmd apply it to the edit line again.
int fieldWidth = kWidthWithoutRenderer;

constexpr LegacyCvarDefault kConsoleCvars[] = {
    { "con_animationSpeed", "3", 0 },
    { "con_animationType", "2", 0 },
    { "con_autoclear", "1", 0 },
    { "con_scrollLock", "2", 0 },
    { "con_prompt", "^3->", 0 },
    { "con_height", "55", 0 },
    { "con_colorRed", "0", 0 },
    { "con_colorBlue", "0.3", 0 },
    { "con_colorGreen", "0.18", 0 },
    { "con_colorAlpha", "0.5", 0 },
    { "con_margin", "10", 0 },
    { "con_horizontalPadding", "0", 0 },
    { "con_borderWidth", "1", 0 },
    { "con_borderColorRed", "1", 0 },
    { "con_borderColorBlue", "1", 0 },
    { "con_borderColorGreen", "1", 0 },
    { "con_borderColorAlpha", "0.2", 0 },
    { "con_debug", "0", 0 },
};

void Con_ClearCmd();
void Con_DumpCmd();
void Con_SearchCmd();
void Con_GrepCmd();

struct ConsoleCommand {
    const char* name;
    xcommand_t function;
};

// Con_Init and Con_RemoveCommands both walk this table, so a command added here is also removed.
// The two search commands share a function that tells them apart by the name they were called
// with.
constexpr ConsoleCommand kConsoleCommands[] = {
    { "toggleConsole", &Con_ToggleCmd },
    { "clear", &Con_ClearCmd },
    { "condump", &Con_DumpCmd },
    { "search", &Con_SearchCmd },
    { "searchDown", &Con_SearchCmd },
    { "grep", &Con_GrepCmd },
};

int VideoWidth()
{
    // A missing callback counts as width 0, which is treated as no renderer running.
    const auto& videoWidth = Client::ConsoleHost().videoWidth;
    return videoWidth ? videoWidth() : 0;
}

// A cvar read before the console registered it counts as 0.
int IntegerCvar(const char* name)
{
    const LegacyCvar* cvar = Cvar_FindVar(name);
    return cvar ? cvar->intValue : 0;
}

int LineCount()
{
    return static_cast<int>(con.lines.size());
}

bool IsWordBreak(const Color::Token& token)
{
    // A character of several bytes is never a break; only the four one-byte blanks below are.
    if (token.kind != Color::TokenKind::Character || token.end - token.begin != 1)
        return false;
    const char c = *token.begin;
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The visible characters of the word that starts at position: up to the first blank, colour
// codes not counted.
int WordLength(const Color::Parser& parser, const char* position)
{
    int length = 0;
    // For "ab^1c d" the result is 3: the colour code is passed over and the blank ends the word. A
    // start on a blank gives 0.
    for (Color::TokenIterator token(parser, position); token->kind != Color::TokenKind::End; ++token) {
        if (token->kind == Color::TokenKind::Color)
            continue;
        if (IsWordBreak(*token))
            break;
        ++length;
    }
    return length;
}

// A line continued at the width starts with the colour that was in effect.
void ContinueLine(const std::string& lastColor)
{
    Con_NewLine();
    con.lines.back() += lastColor;
}

// Each old line is cut by visible characters, without regard for words.
std::vector<std::string> RewrapLines(const std::vector<std::string>& old, int width)
{
    std::vector<std::string> lines;
    for (const std::string& line : old) {
        std::string current;
        std::string lastColor;
        int count = 0;
        const Color::Parser parser(line);
        for (const Color::Token& token : parser) {
            const std::string_view text(token.begin, static_cast<size_t>(token.end - token.begin));
            if (token.kind == Color::TokenKind::Color) {
                current += text;
                lastColor = text;
                continue;
            }
            // Checked before the character is added, so a line holds up to width visible
            // characters: at width 3 "abcde" becomes "abc" and "de". The new line begins with the
            // last colour code.
            if (count + 1 > width) {
                lines.push_back(std::exchange(current, lastColor));
                count = 0;
            }
            current += text;
            ++count;
        }
        // Also reached for an empty line, so blank lines survive the rewrap.
        lines.push_back(std::move(current));
    }
    return lines;
}

void ForgetLines()
{
    con.textWidthInChars = kWidthWithoutRenderer;
    con.lines.clear();
    con.bottomDisplayedLine = 0;
    con.scrollLineIndex = 0;
}

// The characters of a line that the renderer's width gives; 0 or less when none fit.
int WidthInChars(int videoWidth)
{
    const auto& wideCharWidth = Client::ConsoleHost().wideCharWidth;
    const float charWidth = wideCharWidth ? wideCharWidth() : 0.0f;
    // Written as a negation so that a NaN is refused as well.
    if (!(charWidth > 0.0f))
        return 0;
    // The sides count twice, left and right: a width of 800 with 10 on each side and characters 8
    // wide gives 780 / 8, cut to 97.
    const float width = std::trunc(static_cast<float>(videoWidth - 2 * (con.padding.sides + con.margin.sides)) / charWidth);
    // A tiny glyph advance (kerning) must not overflow the count.
    return static_cast<int>(std::clamp(width, -1.0f, 1.0e6f));
}

bool ResizeWithRenderer(int videoWidth)
{
    const int width = WidthInChars(videoWidth);
    if (width == con.textWidthInChars)
        return true;
    if (width <= 0) {
        ForgetLines();
        return false;
    }
    const int oldWidth = std::exchange(con.textWidthInChars, width);
    // The old width was no usable one, as with the -1 that TakeLine sets, so the lines are dropped
    // instead of rewrapped.
    if (oldWidth <= 0)
        con.lines.clear();
    else
        con.lines = RewrapLines(con.lines, width);
    // Rewrapping changes the line numbers, so the old position means nothing now and the view
    // jumps to the last line.
    con.bottomDisplayedLine = LineCount() - 1;
    con.scrollLineIndex = static_cast<float>(con.bottomDisplayedLine);
    return true;
}

bool LineMatches(const std::string& line, const std::vector<std::string>& terms)
{
    // The terms must be in lower case already, as LoweredArguments returns them. A colour code
    // inside a word does not hide a match, and one matching term is enough.
    const std::string text = Str::ToLower(Color::StripColors(line));
    return std::any_of(terms.begin(), terms.end(), [&](const std::string& term) { return text.find(term) != std::string::npos; });
}

std::vector<std::string> LoweredArguments()
{
    std::vector<std::string> terms;
    for (int i = 1; i < Cmd_Argc(); ++i)
        terms.push_back(Str::ToLower(Cmd_Argv(i)));
    return terms;
}

void Con_ClearCmd()
{
    con.lines.clear();
    // With no lines the last index is -1; the next Con_NewLine then counts the view as being at
    // the bottom and moves it to 0.
    con.bottomDisplayedLine = -1;
    con.scrollLineIndex = -1;
}

// Chunks end on a whole UTF-8 character where one ends within the limit.
size_t NoticeChunkLength(std::string_view text)
{
    if (text.size() <= kMaxNoticeBytes)
        return text.size();
    size_t length = kMaxNoticeBytes;
    // Looks at the first byte after the cut: if that continues a character, the cut moves back. A
    // two-byte character at 4094 and 4095 gives 4094 and goes whole into the next chunk.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
        --length;
    // Never 0 for a non-empty text, or the loop in Con_GrepCmd would not end.
    return length > 0 ? length : kMaxNoticeBytes;
}

void Con_GrepCmd()
{
    if (Cmd_Argc() != 2) {
        Cmd_PrintUsage("<string>");
        return;
    }
    const std::vector<std::string> terms = LoweredArguments();
    // The matches are copied out first, so the printing loop does not walk con.lines.
    std::vector<std::string> found;
    for (const std::string& line : con.lines) {
        if (LineMatches(line, terms))
            found.push_back(line);
    }
    // Command output: the default logger would suppress all but the first matches.
    for (const std::string& line : found) {
        for (std::string_view rest = line; !rest.empty();) {
            const size_t length = NoticeChunkLength(rest);
            Log::Notice("%s", rest.substr(0, length));
            rest.remove_prefix(length);
        }
    }
}

void Con_SearchCmd()
{
    if (Cmd_Argc() < 2) {
        Cmd_PrintUsage("<string>…");
        return;
    }
    const std::vector<std::string> terms = LoweredArguments();
    const bool down = std::string_view(Cmd_Argv(0)) == "searchDown";
    const int step = down ? 1 : -1;
    // Starts next to the bottom line shown, so repeating the command goes on to the next match.
    // The search does not wrap around, and without a match the view stays.
    for (int i = con.bottomDisplayedLine + step; i >= 0 && i < LineCount(); i += step) {
        if (LineMatches(con.lines[static_cast<size_t>(i)], terms)) {
            // Only the target moves; AnimateScrolling brings the view there over the next frames.
            con.bottomDisplayedLine = i;
            return;
        }
    }
}

std::string DumpName()
{
    if (Cmd_Argc() == 2)
        return std::string("condump/") + Cmd_Argv(1);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // On a result of 0 the buffer's contents are undefined, so it is made an empty string.
    if (std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S%z.txt", &local) == 0)
        stamp[0] = '\0';
    return std::string("condump/") + stamp;
}

// The name goes through the home path's own check: "..", absolute names and the like do not
// open.
void Con_DumpCmd()
{
    if (Cmd_Argc() > 2) {
        Cmd_PrintUsage("[<filename>]");
        return;
    }
    const std::string path = DumpName();
    const int handle = FS_FOpenFileWrite(path);
    if (handle == 0) {
        Log::DefaultLogger().Warn("couldn't open.");
        return;
    }
    Log::DefaultLogger().Notice("Dumped console text to %s.", path);
    for (const std::string& line : con.lines) {
        const std::string text = Color::StripColors(line) + '\n';
        FS_Write(text.data(), static_cast<int>(text.size()), handle);
    }
    FS_FCloseFile(handle);
}

void AnimateOpening(float step)
{
    if (con.isOpened) {
        // At speed 3 a frame of 16 ms gives a step of 48 and adds 0.048, so opening takes 21
        // frames.
        if (con.currentAnimationFraction <= 1.0f)
            con.currentAnimationFraction += step * 0.001f;
        if (con.currentAnimationFraction > 1.0f || IntegerCvar("con_animationType") == 0)
            con.currentAnimationFraction = 1.0f;
        return;
    }
    if (con.currentAnimationFraction >= 0.0f)
        con.currentAnimationFraction -= step * 0.001f;
    if (con.currentAnimationFraction <= 0.0f || IntegerCvar("con_animationType") == 0) {
        // Closed: every line counts as read and the view snaps to its target.
        con.currentAnimationFraction = 0.0f;
        con.lastReadLineIndex = LineCount() - 1;
    }
}

void AnimateScrolling(float step)
{
    const auto target = static_cast<float>(con.bottomDisplayedLine);
    if (con.currentAnimationFraction <= 0.0f) {
        con.scrollLineIndex = target;
        return;
    }
    // The speed grows with the distance: at a step of 48, 20 lines away moves 4.8 lines. The floor
    // of 0.5 still gives 0.12 near the end, so the movement arrives instead of slowing down for
    // ever.
    const float distance = std::max(std::fabs(con.scrollLineIndex - target), 0.5f) * 0.005f * step;
    // The min and max stop the view at the target, so it can't overshoot and swing back.
    if (con.scrollLineIndex < target)
        con.scrollLineIndex = std::min(con.scrollLineIndex + distance, target);
    else
        con.scrollLineIndex = std::max(con.scrollLineIndex - distance, target);
    if (IntegerCvar("con_animationType") == 0)
        con.scrollLineIndex = target;
}

void TakeLine(std::string line)
{
    if (IntegerCvar("cl_noprint") != 0)
        return;
    if (!con.initialized) {
        // The -1 differs from every usable width, so the first check does a full resize. If that
        // fails, initialized stays false and the next line tries again.
        con.textWidthInChars = -1;
        con.initialized = Con_CheckResize();
    }
    // Without a renderer the line is neither stored nor sent to the cgame.
    if (VideoWidth() == 0)
        return;
    // A line with the skip tag loses the tag and is not sent; one with the exclusive prefix is not
    // sent either but keeps its prefix. Others are sent only while the console is closed.
    if (line.starts_with(kSkipNotify)) {
        line.erase(0, kSkipNotify.size());
    } else if (!con.isOpened && !line.starts_with(kExclusive)) {
        const auto& send = Client::ConsoleHost().sendLineToCGame;
        if (send)
            send(line);
    }
    Con_AddWrappedLine(line);
}

} // namespace

void Con_Init()
{
    Cvar_GetAll(kConsoleCvars);
    g_consoleField.Clear();
    g_consoleField.SetWidth(fieldWidth);
    for (const ConsoleCommand& command : kConsoleCommands)
        Cmd_AddCommand(command.name, command.function);
}

void Con_RemoveCommands()
{
    for (const ConsoleCommand& command : kConsoleCommands)
        Cmd_RemoveCommand(command.name);
}

void Con_NewLine()
{
    // Taken before the line is added, so it is the new line's index.
    const int count = LineCount();
    const int scrollLock = IntegerCvar("con_scrollLock");
    // At 0 or below the view always follows new lines. At 1 or 2 it follows only when it already
    // shows the last line: with 10 lines, a view at 9 goes to 10 and one at 5 stays. Above 2 it
    // never follows.
    if (scrollLock <= 0)
        con.bottomDisplayedLine = count;
    else if (scrollLock <= 2 && con.bottomDisplayedLine >= count - 1)
        ++con.bottomDisplayedLine;
    con.lines.emplace_back();
}

void Con_AddWrappedLine(const std::string& text)
{
    Con_NewLine();
    const int width = con.textWidthInChars;
    std::string lastColor;
    int wordLeft = 0;
    const Color::Parser parser(text);
    for (const Color::Token& token : parser) {
        const std::string_view bytes(token.begin, static_cast<size_t>(token.end - token.begin));
        if (token.kind == Color::TokenKind::Color) {
            con.lines.back() += bytes;
            lastColor = bytes;
            continue;
        }
        if (wordLeft == 0) {
            wordLeft = WordLength(parser, token.begin);
            // The whole word is measured at its first character, so it moves down unbroken: at
            // width 10, a line of 6 bytes and a word of 4 reach the limit. The signed 64-bit sum
            // keeps the comparison right for a negative width.
            if (static_cast<int64_t>(con.lines.back().size()) + wordLeft >= width)
                ContinueLine(lastColor);
        }
        if (bytes == "\n") {
            Con_NewLine();
            // After a real line break the next line starts without a colour, unlike one continued
            // at the width.
            lastColor.clear();
            continue;
        }
        con.lines.back() += bytes;
        // A blank has a word length of 0, so the max keeps the count from going negative and the
        // next character is measured anew.
        wordLeft = std::max(0, wordLeft - 1);
        // Splits a word that is itself longer than a line.
        if (static_cast<int64_t>(con.lines.back().size()) >= width)
            ContinueLine(lastColor);
    }
}

bool Con_CheckResize()
{
    const int videoWidth = VideoWidth();
    bool ready = true;
    if (videoWidth == 0) {
        if (con.textWidthInChars != 0) {
            ForgetLines();
            ready = false;
        }
    } else {
        ready = ResizeWithRenderer(videoWidth);
    }
    // The prompt cvar is missing until Con_Init registers it; the edit line's width is then left
    // alone.
    if (Cvar_FindVar("con_prompt")) {
        // Colour codes in the prompt take no room: with 97 characters and the default prompt,
        // which shows 2, the field gets 97 - 9 - 2 = 86.
        fieldWidth = con.textWidthInChars - 9 - Color::StrlenNocolor(Cvar_VariableString("con_prompt"));
        g_consoleField.SetWidth(fieldWidth);
    }
    return ready;
}

void Con_PageUp()
{
    const int visible = con.visibleAmountOfLines;
    if (LineCount() < visible)
        return;
    const int bottom = con.bottomDisplayedLine - visible / 2;
    con.bottomDisplayedLine = visible >= bottom ? visible - 1 : bottom;
}

void Con_PageDown()
{
    const int bottom = con.bottomDisplayedLine + con.visibleAmountOfLines / 2;
    // Stops at the last line, which is -1 when there are none.
    con.bottomDisplayedLine = bottom >= LineCount() ? LineCount() - 1 : bottom;
}

void Con_ToggleCmd()
{
    if (IntegerCvar("con_autoclear") != 0)
        g_consoleField.Clear();
    g_consoleField.SetWidth(fieldWidth);
    // Only the ownership bit changes here; con.isOpened follows from it in the next
    // Con_ProcessPendingLines, and the animation starts there.
    int32_t& owners = Client::Static().inputOwners;
    if (con.isOpened)
        owners &= ~Client::kCatchConsole;
    else
        owners |= Client::kCatchConsole;
}

void Con_ForceClose()
{
    if (!Com_ClientRunning())
        return;
    g_consoleField.Clear();
    Client::Static().inputOwners &= ~Client::kCatchConsole;
    // Set directly along with the fraction, so the console is gone at once, without a closing
    // animation or a wait for the next frame.
    con.isOpened = false;
    con.currentAnimationFraction = 0.0f;
}

void Con_ProcessPendingLines()
{
    // The ownership bit decides, so other code that changes it opens or closes the console too.
    con.isOpened = (Client::Static().inputOwners & Client::kCatchConsole) != 0;
    const float step = static_cast<float>(Client::Static().realFrameMsec) * Cvar_VariableValue("con_animationSpeed");
    AnimateOpening(step);
    AnimateScrolling(step);
    // Taken after the animations, so the scrolling towards these new lines begins with the next
    // frame.
    for (std::string& line : GraphicalTarget::TakeQueuedLines())
        TakeLine(std::move(line));
}
