#include "engine/core/errors/FaultInjection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "engine/core/os/AlternateSignalStack.h"
#include "engine/core/os/Clock.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/String.h"

namespace Sys {

namespace {

// strtof's reading: trailing characters are ignored; nothing consumed or out of range fails.
bool ParseSeconds(const std::string& text, float& seconds)
{
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE)
        return false;
    seconds = value;
    return true;
}

// Spins instead of sleeping, so that the thread is busy, as a hung frame would be.
void Freeze(float seconds)
{
    float end = static_cast<float>(Milliseconds()) + 1000.0f * seconds;
    while (static_cast<float>(Milliseconds()) < end) {
    }
}

bool StoreThroughBadAddress()
{
    // Volatile so that the store really happens and the compiler cannot see the address.
    char* volatile address = reinterpret_cast<char*>(1);
    *address = 0;
    return true;
}

bool DivideIntegerByZero()
{
    volatile int zero = 0;
    volatile int result = zero / zero;
    (void)result;
    return true;
}

bool DivideFloatByZero()
{
    // With floating-point traps masked this yields a NaN and nothing else happens.
    volatile float zero = 0.0f;
    volatile float result = zero / zero;
    (void)result;
    return true;
}

[[noreturn]] void ThrowOutOfRange()
{
    std::vector<int> empty;
    (void)empty.at(0);
    std::abort(); // at() has thrown; this is only for the compiler.
}

[[noreturn]] void ThrowInt()
{
    throw 2;
}

[[noreturn]] void TerminateThroughJoinableThread()
{
    {
        std::thread thread([] {});
        // Destroying a joinable thread calls std::terminate.
    }
    std::abort();
}

bool DoNamedFault(std::string_view name)
{
    if (name == "drop")
        Drop("drop from injectFault command");
    if (name == "error")
        Error("error from injectFault command");
    if (name == "segfault")
        return StoreThroughBadAddress();
    if (name == "intdiv")
        return DivideIntegerByZero();
    if (name == "floatdiv")
        return DivideFloatByZero();
    // "unreachable" is a name of the usage text that does nothing: it falls through to
    // the end like any unknown name.
    if (name == "exception")
        ThrowOutOfRange();
    if (name == "throw")
        ThrowInt();
    if (name == "terminate")
        TerminateThroughJoinableThread();
    if (name == "abort")
        std::abort();
    return false;
}

} // namespace

bool InjectFault(const std::vector<std::string>& args)
{
    if (args.size() == 3) {
        float seconds = 0.0f;
        if (!Str::IsIEqual(args[1], "freeze") || !ParseSeconds(args[2], seconds))
            return false;
        Freeze(seconds);
        return true;
    }
    if (args.size() == 2)
        return DoNamedFault(Str::ToLower(args[1]));
    return false;
}

bool RunInjectFault(const std::vector<std::string>& args)
{
    if (args.empty() || !Str::IsIEqual(args.back(), "thread"))
        return InjectFault(args);

    std::vector<std::string> rest(args.begin(), args.end() - 1);
    std::thread([rest = std::move(rest)] {
        UseAlternateSignalStack();
        (void)InjectFault(rest);
    }).detach();
    return true;
}

} // namespace Sys
