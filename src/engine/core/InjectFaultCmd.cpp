#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/CmdBase.h"
#include "engine/core/Errors.h"

namespace {

bool IsIEqual(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// FIXME: Sys::Milliseconds once the errors code provides it; the freeze only needs a
// monotonic millisecond count.
int Milliseconds()
{
    static const auto origin = std::chrono::steady_clock::now();
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin).count());
}

// Provokes every kind of failure on demand, so that the error and crash paths can be tried.
class InjectFaultCmd : public Cmd::StaticCmd {
public:
    InjectFaultCmd()
        : StaticCmd("injectFault", 0, "make the program error and crash")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() > 0 && IsIEqual(args.Argv(args.Argc() - 1), "thread")) {
            std::vector<std::string> rest(args.ArgVector().begin(), args.ArgVector().end() - 1);
            std::thread([copy = Cmd::Args(std::move(rest))] { (void)DoFault(copy); }).detach();
            return;
        }
        if (!DoFault(args)) {
            Print("Usage: %s (drop | error | segfault | intdiv | floatdiv | unreachable | exception | throw | terminate "
                  "| abort | freeze <seconds>) [thread]",
                args.Argv(0));
        }
    }

    // False when the arguments name no fault.
    static bool DoFault(const Cmd::Args& args)
    {
        if (args.Argc() == 3)
            return IsIEqual(args.Argv(1), "freeze") && Freeze(args.Argv(2));
        if (args.Argc() != 2)
            return false;
        std::string name = args.Argv(1);
        for (char& c : name)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;

        if (name == "drop")
            Sys::Drop("drop from injectFault command");
        if (name == "error")
            Sys::Error("error from injectFault command");
        if (name == "segfault") {
            // Through a volatile address, so that the compiler can neither see nor drop the store.
            volatile uintptr_t address = 1;
            *reinterpret_cast<volatile char*>(address) = 0;
            return true;
        }
        if (name == "intdiv") {
            volatile int zero = 0;
            volatile int result = zero / zero;
            (void)result;
            return true;
        }
        if (name == "floatdiv") {
            volatile float zero = 0.0f;
            volatile float result = zero / zero;
            (void)result;
            return true;
        }
        // "unreachable" deliberately matches nothing: the usage text follows.
        if (name == "exception") {
            std::vector<int> empty;
            (void)empty.at(0);
        }
        if (name == "throw")
            throw 2;
        if (name == "terminate") {
            std::thread joinable([] {});
            // Destroying a joinable thread handle calls std::terminate.
        }
        if (name == "abort")
            std::abort();
        return false;
    }

private:
    static bool Freeze(const std::string& text)
    {
        char* end;
        errno = 0;
        float seconds = std::strtof(text.c_str(), &end);
        if (end == text.c_str() || errno == ERANGE)
            return false;
        int start = Milliseconds();
        // Spins on purpose: a frozen main thread, not a sleeping one, is the fault.
        while (static_cast<float>(Milliseconds()) < static_cast<float>(start) + 1000.0f * seconds) {
        }
        return true;
    }
};

InjectFaultCmd injectFaultCmdRegistration;

} // namespace
