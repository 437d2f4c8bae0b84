#include "engine/core/console/CursesConsole.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include <curses.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/console/ConsoleField.h"
#include "engine/core/console/ConsoleHistory.h"
#include "engine/core/console/CursesInputDecoder.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Color.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Utf8.h"

namespace {

constexpr int kDefaultPair = 32;
constexpr int kPadRows = 1024;
constexpr int kClockWidth = 8;
constexpr int kFpsWidth = 8;
constexpr int kMinColumns = 12;
constexpr int kMinRows = 5;
constexpr int kPageRows = 5;
// The pad drops its older half at once when text reaches its last quarter: scrolling it a
// row at a time moves all of its rows for every line logged.
constexpr int kPadDropRows = kPadRows / 2;
constexpr int kPadRoomRows = kPadRows / 4;
// Log text goes into the pad and onto the screen at the next input step, or at once when the
// screen was last brought up to date this long ago: drawing each message would compare the
// whole view every time, and of a flood of lines only the newest could ever be seen.
constexpr std::chrono::milliseconds kDrawInterval { 20 };
constexpr size_t kLogHalf = 32768;
constexpr size_t kLogSize = 2 * kLogHalf;
constexpr std::string_view kTitle = "^2[ ^3Tallowmere Console ^2]";
constexpr std::string_view kPrompt = "^3-> ";
constexpr int kPromptWidth = 3;
constexpr Color::Rgba kGreen { 0, 1, 0, 1 };

struct CursesState {
    std::mutex mutex;
    bool active = false;
    SCREEN* screen = nullptr;
    int savedStderr = -1;
    ConsoleField field;
    WINDOW* logPad = nullptr;
    WINDOW* inputWin = nullptr;
    WINDOW* clockWin = nullptr;
    WINDOW* fpsWin = nullptr;
    // The edit line's cursor column, for the print step on other threads: the field itself
    // belongs to the main thread.
    int cursorColumn = 0;
    int logLine = 1;
    int scrollLine = 0;
    std::vector<char> logBuffer = std::vector<char>(kLogSize, '\0');
    size_t logBufferEnd = 0;
    CursesInputDecoder decoder;
    // Log text not yet in the pad, and whether older text was dropped from it unseen.
    std::string queuedText;
    bool queuedDropped = false;
    // Log text in the pad and not yet shown.
    bool logPending = false;
    std::chrono::steady_clock::time_point lastDraw;
    int lastStatusSecond = -1;
    float (*frameRate)() = nullptr;
};

CursesState& State()
{
    static CursesState state;
    return state;
}

// Set by SIGWINCH (which may come at any time) and by the input step.
std::atomic<bool> relayoutPending { false };

std::unique_ptr<Cvar::Cvar<bool>>& ShowFps()
{
    static std::unique_ptr<Cvar::Cvar<bool>> cvar;
    return cvar;
}

bool ShowFpsOn()
{
    return ShowFps() && ShowFps()->Get();
}

bool AnsiColorOn()
{
    bool on = true;
    (void)Str::ParseBool(on, Cvar::GetValue("com_ansiColor"));
    return on;
}

void OnResizeSignal(int)
{
    relayoutPending.store(true);
}

// The functions below expect the state's mutex to be held.

void SetColor(WINDOW* window, const Color::Rgba& color, bool ansiColor)
{
    if (!ansiColor) {
        wattrset(window, COLOR_PAIR(kDefaultPair));
        return;
    }
    wattrset(window, COLOR_PAIR(Color::ToAnsi16(color) & 15));
}

enum class Shown { Visible, Raw };

// Colour codes select colours; shown as text too when raw. Text goes to curses in runs of
// the message's own bytes.
void AddText(WINDOW* window, std::string_view text, Shown shown, bool ansiColor)
{
    wattrset(window, COLOR_PAIR(kDefaultPair));
    const char* runBegin = nullptr;
    const char* runEnd = nullptr;
    auto flush = [&] {
        if (runBegin != runEnd)
            waddnstr(window, runBegin, static_cast<int>(runEnd - runBegin));
        runBegin = runEnd = nullptr;
    };
    auto add = [&](const char* begin, const char* end) {
        if (begin != runEnd) {
            flush();
            runBegin = begin;
        }
        runEnd = end;
    };
    Color::Parser parser(text, Color::Rgba {});
    for (const Color::Token& token : parser) {
        switch (token.kind) {
        case Color::TokenKind::End:
            break;
        case Color::TokenKind::Color:
            flush();
            if (token.color.alpha != 0)
                SetColor(window, token.color, ansiColor);
            else
                wattrset(window, COLOR_PAIR(kDefaultPair));
            if (shown == Shown::Raw)
                add(token.begin, token.end);
            break;
        case Color::TokenKind::Escape:
            // Shown as the one caret it stands for.
            add(token.begin, shown == Shown::Raw ? token.end : token.begin + 1);
            break;
        case Color::TokenKind::Character:
            if (*token.begin == '\n') {
                flush();
                wattrset(window, COLOR_PAIR(kDefaultPair));
                waddch(window, '\n');
                break;
            }
            add(token.begin, token.end);
            break;
        }
    }
    flush();
}

void AddText(WINDOW* window, std::string_view text, Shown shown)
{
    AddText(window, text, shown, AnsiColorOn());
}

int LogRows(WINDOW* pad)
{
    return getcury(pad) + (getcurx(pad) != 0 ? 1 : 0);
}

void ShowLogView(CursesState& state)
{
    pnoutrefresh(state.logPad, state.scrollLine, 0, 1, 0, LINES - 3, COLS - 1);
    state.logPending = false;
}

// Brings the terminal up to date with everything refreshed so far.
void Update(CursesState& state)
{
    doupdate();
    state.lastDraw = std::chrono::steady_clock::now();
}

// Drops the pad's older half when the text has reached its last quarter; a view scrolled up
// keeps its text as long as that is still in the pad.
void MakeRoomInPad(CursesState& state)
{
    const int row = getcury(state.logPad);
    if (row < kPadRows - kPadRoomRows)
        return;
    wscrl(state.logPad, kPadDropRows);
    wmove(state.logPad, row - kPadDropRows, getcurx(state.logPad));
    state.logLine = LogRows(state.logPad);
    state.scrollLine = std::max(0, state.scrollLine - kPadDropRows);
}

// Log text into the pad a line at a time, making room before each: a newline sets the
// default colour again, as a fresh start of AddText does.
void AddLogText(CursesState& state, std::string_view text)
{
    const bool ansiColor = AnsiColorOn();
    while (!text.empty()) {
        MakeRoomInPad(state);
        const size_t end = text.find('\n');
        const size_t length = end == std::string_view::npos ? text.size() : end + 1;
        AddText(state.logPad, text.substr(0, length), Shown::Visible, ansiColor);
        text.remove_prefix(length);
    }
    state.logLine = LogRows(state.logPad);
}

bool IsViewAtBottom(const CursesState& state)
{
    return state.scrollLine + LINES - 3 >= state.logLine;
}

// Where the newest count lines of text begin (a last line without its newline counts): each
// takes a row of the pad at least, so everything before them would scroll out of it anyway.
size_t StartOfNewestLines(std::string_view text, int count)
{
    size_t start = text.size();
    if (start > 0 && text[start - 1] == '\n')
        --start;
    for (int n = 0; n < count; ++n) {
        const size_t newline = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
        if (newline == std::string_view::npos)
            return 0;
        start = newline;
    }
    return start + 1;
}

// Log text waiting for the pad; beyond what a pad holds, the oldest is dropped at a line's end.
void QueueText(CursesState& state, std::string_view text)
{
    state.queuedText += text;
    if (state.queuedText.size() <= kLogSize)
        return;
    size_t cut = state.queuedText.size() - kLogHalf;
    if (const size_t newline = state.queuedText.find('\n', cut); newline != std::string::npos)
        cut = newline + 1;
    state.queuedText.erase(0, cut);
    state.queuedDropped = true;
}

// Puts the queued text into the pad, as if every message had gone in when it came: the view
// follows the text if it was at the bottom, and lines that would have scrolled out of the pad
// before anyone could see them are left out.
void AddQueuedText(CursesState& state)
{
    if (state.queuedText.empty() && !state.queuedDropped)
        return;
    const std::string_view text = state.queuedText;
    const size_t start = StartOfNewestLines(text, kPadRows);
    const bool cleared = start > 0 || state.queuedDropped;
    // A pad emptied, or empty from the start, follows the new text too.
    const bool follows = cleared || state.logLine == 0 || (state.scrollLine < state.logLine && IsViewAtBottom(state));
    if (cleared) {
        werase(state.logPad);
        wmove(state.logPad, 0, 0);
        state.logLine = 0;
        state.scrollLine = 0;
    }
    AddLogText(state, text.substr(start));
    state.queuedText.clear();
    state.queuedDropped = false;
    if (follows) {
        state.scrollLine = std::max(0, state.logLine - LINES + 3);
        state.logPending = true;
    }
}

// Main thread.
void SyncCursor(CursesState& state)
{
    state.cursorColumn = state.field.GetCursor() - state.field.GetScroll();
}

void UpdateCursor(CursesState& state)
{
    wmove(state.inputWin, 0, state.cursorColumn);
    wnoutrefresh(state.inputWin);
}

void DrawEditLine(CursesState& state)
{
    const std::u32string& text = state.field.GetText();
    const size_t scroll = std::min(static_cast<size_t>(state.field.GetScroll()), text.size());
    AddText(state.inputWin, Str::UTF32To8(text.data() + scroll, text.size() - scroll), Shown::Raw);
}

void DrawSeparatorPart(int row, int from, int to)
{
    SetColor(stdscr, kGreen, AnsiColorOn());
    for (int column = from; column <= to; ++column) {
        if (wmove(stdscr, row, column) != ERR)
            waddch(stdscr, ACS_HLINE);
    }
}

void DrawStatus(CursesState& state)
{
    qtime_t now {};
    Com_RealTime(&now);
    werase(state.clockWin);
    wmove(state.clockWin, 0, 0);
    AddText(state.clockWin, Str::Format("^0[^3%02d%c%02d^0] ", now.tm_hour, now.tm_sec % 2 ? ':' : ' ', now.tm_min),
        Shown::Visible);
    wnoutrefresh(state.clockWin);

    if (ShowFpsOn()) {
        if (!state.fpsWin)
            state.fpsWin = newwin(1, kFpsWidth, 0, COLS - kFpsWidth);
        if (!state.fpsWin)
            return;
        werase(state.fpsWin);
        wmove(state.fpsWin, 0, 0);
        std::string text = Str::Format("FPS:%4.0f", state.frameRate ? state.frameRate() : 0.0f);
        if (text.size() > kFpsWidth)
            text = "FPS: ...";
        AddText(state.fpsWin, text, Shown::Visible);
        wnoutrefresh(state.fpsWin);
    } else if (state.fpsWin) {
        delwin(state.fpsWin);
        state.fpsWin = nullptr;
        relayoutPending.store(true);
    }
}

void Layout(CursesState& state)
{
    if (state.logPad) {
        winsize size {};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < kMinColumns || size.ws_row < kMinRows)
            return;
        resizeterm(size.ws_row, size.ws_col);
        // The terminal may have redrawn itself meanwhile (a resize reflows its text), so the
        // next update repaints everything instead of what curses believes has changed.
        clearok(curscr, TRUE);
        delwin(state.logPad);
        delwin(state.inputWin);
        erase();
        wnoutrefresh(stdscr);
    }
    state.logPad = newpad(kPadRows, COLS);
    scrollok(state.logPad, TRUE);
    idlok(state.logPad, TRUE);
    state.logLine = 0;
    state.scrollLine = 0;
    const std::string_view kept(state.logBuffer.data());
    AddLogText(state, kept.substr(StartOfNewestLines(kept, kPadRows)));
    // The kept text holds the queued text too.
    state.queuedText.clear();
    state.queuedDropped = false;
    state.scrollLine = std::max(0, state.logLine + 3 - LINES);
    ShowLogView(state);

    state.inputWin = newwin(1, COLS - kPromptWidth - kClockWidth, LINES - 1, kPromptWidth + kClockWidth);
    state.field.SetWidth(COLS - kPromptWidth - kClockWidth - 1);
    DrawEditLine(state);
    SyncCursor(state);
    UpdateCursor(state);

    if (state.clockWin)
        delwin(state.clockWin);
    state.clockWin = newwin(1, kClockWidth, LINES - 1, 0);
    DrawStatus(state);

    DrawSeparatorPart(0, 0, COLS - 1);
    DrawSeparatorPart(LINES - 2, 0, COLS - 1);
    wmove(stdscr, 0, (COLS - Color::StrlenNocolor(kTitle)) / 2);
    AddText(stdscr, kTitle, Shown::Visible);
    wmove(stdscr, LINES - 1, kClockWidth);
    AddText(stdscr, kPrompt, Shown::Visible);
    wnoutrefresh(stdscr);
    if (state.fpsWin) {
        touchwin(state.fpsWin);
        wnoutrefresh(state.fpsWin);
    }
    // The terminal's cursor ends where the last window refreshed left it: on the edit line.
    UpdateCursor(state);
    Update(state);
}

// Keeps the newest text for the next layout: two halves, the older dropped when the newer
// is full. A single text longer than a half keeps its end.
void KeepText(CursesState& state, std::string_view text)
{
    if (text.size() >= kLogHalf)
        text = text.substr(text.size() - (kLogHalf - 1));
    if (state.logBufferEnd + text.size() >= kLogSize) {
        std::memcpy(state.logBuffer.data(), state.logBuffer.data() + kLogHalf, kLogHalf);
        std::memset(state.logBuffer.data() + kLogHalf, 0, kLogHalf);
        state.logBufferEnd -= kLogHalf;
    }
    std::memcpy(state.logBuffer.data() + state.logBufferEnd, text.data(), text.size());
    state.logBuffer[state.logBufferEnd + text.size()] = '\0';
    state.logBufferEnd += text.size();
}

void PageDown(CursesState& state)
{
    if (IsViewAtBottom(state))
        return;
    state.scrollLine = std::min(state.scrollLine + kPageRows, state.logLine - (LINES - 3));
    ShowLogView(state);
    if (IsViewAtBottom(state)) {
        DrawSeparatorPart(LINES - 2, COLS - 7, COLS - 2);
        wnoutrefresh(stdscr);
    }
}

void PageUp(CursesState& state)
{
    if (state.scrollLine <= 0)
        return;
    state.scrollLine = std::max(0, state.scrollLine - kPageRows);
    ShowLogView(state);
    if (state.scrollLine < state.logLine - LINES + 3 && wmove(stdscr, LINES - 2, COLS - 7) != ERR) {
        AddText(stdscr, "^1(more)", Shown::Visible);
        wnoutrefresh(stdscr);
    }
}

int ReadKey(CursesState& state)
{
    std::lock_guard lock(state.mutex);
    return state.active ? wgetch(stdscr) : ERR;
}

// The code points that a typed byte of 32 to 255 makes; continuation bytes are waited for
// 2 ms each.
std::vector<char32_t> DecodeTypedByte(CursesState& state, int c)
{
    std::lock_guard lock(state.mutex);
    wtimeout(stdscr, 2);
    std::vector<char32_t> typed = state.decoder.Decode(c, [] {
        int next = wgetch(stdscr);
        return next == ERR ? -1 : next;
    });
    wtimeout(stdscr, 0);
    return typed;
}

void SwapCharacters(ConsoleField& field)
{
    std::u32string text = field.GetText();
    const int cursor = field.GetCursor();
    if (text.size() < 2 || cursor == 0)
        return;
    if (static_cast<size_t>(cursor) == text.size()) {
        std::swap(text[text.size() - 2], text[text.size() - 1]);
        field.SetText(std::move(text));
        return;
    }
    std::swap(text[static_cast<size_t>(cursor - 1)], text[static_cast<size_t>(cursor)]);
    field.SetText(std::move(text));
    field.SetCursor(cursor + 1);
}

// Applies one key; field edits run without the mutex, since running a line may log.
void HandleKey(CursesState& state, int key)
{
    ConsoleField& field = state.field;
    switch (key) {
    case 1:
    case KEY_HOME:
        field.CursorStart();
        return;
    case 4:
    case KEY_DC:
        field.DeleteNext(1);
        return;
    case 5:
    case KEY_END:
        field.CursorEnd();
        return;
    case 8:
    case 127:
    case KEY_BACKSPACE:
        field.DeletePrev(1);
        return;
    case 9:
    case KEY_STAB:
        field.AutoComplete();
        return;
    case 10:
    case 13:
    case KEY_ENTER: {
        Log::Notice("^3-> ^*%s", Console::MaskSecrets(field.GetTextUTF8()));
        field.RunCommand(Console::ConsoleCommand());
        std::lock_guard lock(state.mutex);
        werase(state.inputWin);
        wnoutrefresh(state.inputWin);
        return;
    }
    case 11:
        field.DeleteNext(INT_MAX);
        return;
    case 12:
        relayoutPending.store(true);
        return;
    case 20:
        SwapCharacters(field);
        return;
    case 21: {
        field.Clear();
        std::lock_guard lock(state.mutex);
        werase(state.inputWin);
        wnoutrefresh(state.inputWin);
        return;
    }
    case KEY_DOWN:
        field.HistoryNext();
        return;
    case KEY_UP:
        field.HistoryPrev();
        return;
    case KEY_LEFT:
        field.CursorLeft();
        return;
    case KEY_RIGHT:
        field.CursorRight();
        return;
    case KEY_NPAGE: {
        std::lock_guard lock(state.mutex);
        PageDown(state);
        return;
    }
    case KEY_PPAGE: {
        std::lock_guard lock(state.mutex);
        PageUp(state);
        return;
    }
    default:
        if (key >= 32 && key <= 255) {
            for (char32_t c : DecodeTypedByte(state, key))
                field.AddChar(c);
        }
        return;
    }
}

} // namespace

bool CursesConsole_Init()
{
    CursesState& state = State();
    if (!ShowFps())
        ShowFps() = std::make_unique<Cvar::Cvar<bool>>("common.cursesShowFPS", "show FPS in curses console", 0, false);
    std::unique_lock lock(state.mutex);
    if (!state.active) {
        if (const char* term = std::getenv("TERM"); term && (Str::IsPrefix("xterm", term) || Str::IsPrefix("screen", term)))
            setenv("TERM", "xterm-256color", 1);
        std::setlocale(LC_CTYPE, "");
        // newterm rather than initscr, which ends the process when the terminal is unknown.
        state.screen = newterm(nullptr, stdout, stdin);
        if (!state.screen)
            return false;
        set_term(state.screen);
        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        nodelay(stdscr, TRUE);
        keypad(stdscr, TRUE);
        meta(stdscr, TRUE);
        wnoutrefresh(stdscr);
        if (has_colors()) {
            use_default_colors();
            start_color();
            init_pair(kDefaultPair, -1, -1);
            for (short n = 0; n < 16; ++n)
                init_pair(n, n, -1);
        }
        std::signal(SIGWINCH, &OnResizeSignal);
        // Whatever writes to standard error now would tear the screen, and closing
        // descriptor 2 would give its number to the next file opened: it points at
        // /dev/null until the end.
        state.savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull >= 0) {
            dup2(devNull, STDERR_FILENO);
            close(devNull);
        }
        state.active = true;
    }
    Layout(state);
    return true;
}

bool CursesConsole_IsActive()
{
    std::lock_guard lock(State().mutex);
    return State().active;
}

void CursesConsole_Layout()
{
    std::lock_guard lock(State().mutex);
    if (State().active)
        Layout(State());
}

void CursesConsole_Print(std::string_view text)
{
    CursesState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.active)
        return;
    KeepText(state, text);
    QueueText(state, text);
    if (std::chrono::steady_clock::now() - state.lastDraw < kDrawInterval)
        return;
    AddQueuedText(state);
    if (state.logPending) {
        ShowLogView(state);
        UpdateCursor(state);
    }
    Update(state);
}

void CursesConsole_Input()
{
    CursesState& state = State();
    int activity = 0;
    qtime_t now {};
    Com_RealTime(&now);
    {
        std::lock_guard lock(state.mutex);
        if (!state.active)
            return;
        // Keys see the log as it is: Page Up moves over the newest text too.
        AddQueuedText(state);
        if (now.tm_sec != state.lastStatusSecond) {
            state.lastStatusSecond = now.tm_sec;
            DrawStatus(state);
            activity = 1;
        }
    }
    ++activity;
    for (int key = ReadKey(state); key != ERR; key = ReadKey(state)) {
        ++activity;
        HandleKey(state, key);
    }
    std::lock_guard lock(state.mutex);
    if (!state.active)
        return;
    if (relayoutPending.exchange(false)) {
        Layout(state);
        return;
    }
    SyncCursor(state);
    if (activity <= 1 && !state.logPending)
        return;
    if (state.logPending)
        ShowLogView(state);
    werase(state.inputWin);
    wmove(state.inputWin, 0, 0);
    DrawEditLine(state);
    wnoutrefresh(state.inputWin);
    UpdateCursor(state);
    Update(state);
}

void CursesConsole_Shutdown()
{
    CursesState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.active)
        return;
    // The last messages reach the terminal, as every message would at once.
    AddQueuedText(state);
    if (state.logPending)
        ShowLogView(state);
    Update(state);
    erase();
    refresh();
    endwin();
    state.active = false;
    if (state.savedStderr >= 0) {
        dup2(state.savedStderr, STDERR_FILENO);
        close(state.savedStderr);
        state.savedStderr = -1;
    }
}

void CursesConsole_SetFrameRateReader(float (*reader)())
{
    std::lock_guard lock(State().mutex);
    State().frameRate = reader;
}

namespace Console::detail {

std::string CursesKeptText()
{
    std::lock_guard lock(State().mutex);
    return std::string(State().logBuffer.data());
}

} // namespace Console::detail
