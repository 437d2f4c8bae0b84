/*
 * Formats printf-style text through libfmt and recovers when libfmt rejects the format. VFormat
 * first tries the format as a whole; on a format_error, FormatLeniently starts again, copying
 * literal text and cutting out one conversion at a time with ParseConversion. It picks the
 * arguments for each conversion and passes them to FormatConversion, which tries the conversion as
 * written and then falls back to one chosen by the argument's type.
 */
#include "engine/core/string/Format.h"

#include <algorithm>
#include <type_traits>

namespace Str {
namespace detail {

namespace {

using Arg = fmt::basic_format_arg<fmt::printf_context>;

constexpr std::string_view kFlags = "-+ #0'";
// Accepted in any number and order, so that "%hhhhd" still parses up to its type character;
// whether the combination is valid is left to libfmt.
constexpr std::string_view kLengthModifiers = "hlLjztq";

// One conversion of a format, from its '%' to its type character.
struct Conversion {
    size_t end = 0;              // one past the type character
    // A view into the format, like width below, so a Conversion must not outlive the text it was
    // parsed from.
    std::string_view body;       // flags, width, precision, length and type, without "N$"
    int position = 0;            // 1-based argument of "%N$...", or 0
    int stars = 0;               // '*' widths and precisions, each taking an argument
    bool leftAlign = false;
    std::string_view width;      // the literal width digits, if any
    char type = '\0';
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

size_t SkipDigits(std::string_view format, size_t i)
{
    while (i < format.size() && IsDigit(format[i]))
        ++i;
    return i;
}

// False when the format ends before the conversion's type character.
bool ParseConversion(std::string_view format, size_t percent, Conversion& conversion)
{
    // Leading digits are an argument position only when '$' follows. Otherwise i stays put and
    // they are read again as flags and width: in "%05d" the '0' is a flag and the 5 a width.
    size_t i = percent + 1;
    size_t digitsEnd = SkipDigits(format, i);
    if (digitsEnd > i && digitsEnd < format.size() && format[digitsEnd] == '$') {
        conversion.position = 0;
        // The bound stops the number before it can overflow an int: it can reach 999999 at most. A
        // "%0$" yields 0, which the caller treats as no position.
        for (size_t k = i; k < digitsEnd && conversion.position < 100000; ++k)
            conversion.position = conversion.position * 10 + (format[k] - '0');
        i = digitsEnd + 1;
    }
    size_t bodyBegin = i;
    for (; i < format.size() && kFlags.find(format[i]) != std::string_view::npos; ++i) {
        if (format[i] == '-')
            conversion.leftAlign = true;
    }
    if (i < format.size() && format[i] == '*') {
        ++conversion.stars;
        ++i;
    } else {
        size_t widthEnd = SkipDigits(format, i);
        conversion.width = format.substr(i, widthEnd - i);
        i = widthEnd;
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            ++conversion.stars;
            ++i;
        } else {
            i = SkipDigits(format, i);
        }
    }
    while (i < format.size() && kLengthModifiers.find(format[i]) != std::string_view::npos)
        ++i;
    if (i >= format.size())
        return false;
    conversion.type = format[i];
    conversion.end = i + 1;
    conversion.body = format.substr(bodyBegin, conversion.end - bodyBegin);
    return true;
}

// The conversion that shows an argument as itself, or '\0' for a type that has none.
char NaturalType(const Arg& arg)
{
    return fmt::visit_format_arg(
        [](auto value) -> char {
            using T = decltype(value);
            // bool and char must be tested before the integer branches, because both are integral
            // types and would otherwise be shown as numbers.
            if constexpr (std::is_same_v<T, bool>)
                return 's';
            else if constexpr (std::is_same_v<T, char>)
                return 'c';
            else if constexpr (std::is_floating_point_v<T>)
                return 'g';
            else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
                return 'd';
            else if constexpr (std::is_integral_v<T>)
                return 'u';
            else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, fmt::string_view>)
                return 's';
            else if constexpr (std::is_same_v<T, const void*>)
                return 'p';
            else
                return '\0';
        },
        arg);
}

bool TryFormat(std::string& out, std::string_view format, const Arg* args, int count)
{
    try {
        // The text is appended only after vsprintf has returned all of it. A refused conversion
        // therefore leaves out unchanged, and the caller can try another form.
        out += fmt::vsprintf(format, fmt::printf_args(args, count));
        return true;
    } catch (const fmt::format_error&) {
        return false;
    }
}

// Formats one conversion alone; when libfmt refuses it, shows the value in its natural form.
void FormatConversion(std::string& out, const Conversion& conversion, const Arg* args, int count)
{
    char format[64];
    // Assembles '%' and the three parts in the shared buffer, cutting what does not fit. The
    // returned view points into that buffer, so each call invalidates the previous result.
    auto build = [&format](std::string_view flags, std::string_view width, std::string_view rest) {
        size_t length = 0;
        format[length++] = '%';
        for (std::string_view part : {flags, width, rest}) {
            size_t n = std::min(part.size(), sizeof(format) - 1 - length);
            part.copy(format + length, n);
            length += n;
        }
        return std::string_view(format, length);
    };
    // The length test ensures the body is tried only when it fits whole; cut short, it would lose
    // its type character.
    if (conversion.body.size() < sizeof(format) - 1 && TryFormat(out, build("", "", conversion.body), args, count))
        return;
    // The value comes last, after any '*' arguments. The fallbacks pass it alone, so a width given
    // by '*' is dropped, while literal digits stay: "%-5x" with "abc" is retried as "%-5s".
    const Arg& value = args[count - 1];
    char type = NaturalType(value);
    if (type == '\0')
        return;
    std::string_view typeText(&type, 1);
    if (TryFormat(out, build(conversion.leftAlign ? "-" : "", conversion.width, typeText), &value, 1))
        return;
    // Last attempt, without the width, for one that libfmt refuses, such as a number too large for
    // an int.
    TryFormat(out, build("", "", typeText), &value, 1);
}

int CountArgs(fmt::printf_args args)
{
    int count = 0;
    while (args.get(count))
        ++count;
    return count;
}

// The slow path, taken only when libfmt refused the format as a whole: each conversion is
// formatted on its own so that one bad conversion cannot spoil the others.
std::string FormatLeniently(std::string_view format, fmt::printf_args args)
{
    int count = CountArgs(args);
    // Index of the next argument in sequence. Both '*' and plain conversions advance it; a "%N$"
    // value does not.
    int next = 0;
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        Conversion conversion;
        // The literal text before the '%' has already been added, so only the unfinished
        // conversion is lost.
        if (!ParseConversion(format, percent, conversion))
            break;
        i = conversion.end;
        if (conversion.type == '%') {
            out += '%';
            continue;
        }
        // Room for a width, a precision and the value, the most that one conversion can take.
        Arg used[3];
        int needed = conversion.stars + 1;
        if (next + conversion.stars > count)
            break;
        for (int k = 0; k < conversion.stars; ++k)
            used[k] = args.get(next++);
        // For "%*d" with the single argument 5, the star takes the 5 and next becomes 1, equal to
        // count, so the output ends before the conversion.
        if (conversion.position > 0) {
            if (conversion.position > count)
                break;
            used[conversion.stars] = args.get(conversion.position - 1);
        } else {
            if (next >= count)
                break;
            used[conversion.stars] = args.get(next++);
        }
        FormatConversion(out, conversion, used, needed);
    }
    return out;
}

} // namespace

std::string VFormat(std::string_view format, fmt::printf_args args)
{
    // Most of the work is done here when the format suits its arguments. Nothing partial survives
    // a throw, so the slow path restarts from the first character. Only format_error is caught;
    // other exceptions, such as a failed allocation, pass through.
    try {
        return fmt::vsprintf(format, args);
    } catch (const fmt::format_error&) {
    }
    return FormatLeniently(format, args);
}

} // namespace detail
} // namespace Str
