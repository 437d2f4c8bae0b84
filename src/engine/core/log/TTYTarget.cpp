#include "engine/core/log/TTYTarget.h"

#include <atomic>
#include <unistd.h>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/console/CursesConsole.h"
#include "engine/core/console/TTYConsole.h"
#include "engine/core/log/VisibleText.h"
#include "engine/core/detail/AnsiColor.h"
#include "engine/core/detail/TerminalStream.h"

namespace {

// A framework setting, kept beside its only reader as the others are.
Cvar::Cvar<bool> ansiColor("com_ansiColor", "", 0, true);

Log::TTYTarget ttyTarget;
[[maybe_unused]] const bool ttyTargetRegistered = (Log::RegisterTarget(Log::TtySlot, &ttyTarget), true);

std::atomic<std::FILE*> terminalStream { nullptr };
// Whether the stream is a terminal, asked once per stream: -1 not asked yet.
std::atomic<int> streamIsTerminal { -1 };

std::FILE* Stream()
{
    std::FILE* stream = terminalStream.load(std::memory_order_relaxed);
    return stream ? stream : stderr;
}

bool StreamIsTerminal()
{
    int known = streamIsTerminal.load(std::memory_order_relaxed);
    if (known < 0) {
        known = isatty(fileno(Stream())) ? 1 : 0;
        streamIsTerminal.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

} // namespace

namespace Log {

bool TTYTarget::Process(const std::deque<std::string>& pending)
{
    std::string visible;
    for (const std::string& message : pending) {
        TerminalConsole_Print(VisibleText(message, visible));
        TerminalConsole_Print("\n");
    }
    return true;
}

namespace detail {

void SetTerminalStream(std::FILE* stream)
{
    terminalStream.store(stream);
    streamIsTerminal.store(-1);
}

} // namespace detail

} // namespace Log

void TTYConsole_AnsiColorPrint(std::string_view text)
{
    std::string colored = Log::detail::AnsiColorText(text);
    // Terminal writes are not checked: there is nowhere left to report them.
    std::fwrite(colored.data(), 1, colored.size(), Stream());
}

void TerminalConsole_Print(std::string_view text)
{
    if (CursesConsole_IsActive()) {
        CursesConsole_Print(text);
        return;
    }
    TTYConsole_HideInputLine();
    if (ansiColor.Get() && StreamIsTerminal())
        TTYConsole_AnsiColorPrint(text);
    else
        std::fwrite(text.data(), 1, text.size(), Stream());
    TTYConsole_ShowInputLine();
}
