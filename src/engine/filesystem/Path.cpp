/*
 * Checks and takes apart slash-separated names as plain text; the Path functions make no system
 * call, so they give the same answer whether or not the file exists. The splitting functions deal
 * with empty, one-character and trailing-'/' or '.' input first, then let ExtensionStart or
 * LastSeparator search the rest. They return new strings and do not check validity themselves.
 * RealPath at the end is different: it asks the system and needs an existing path.
 */
#include "engine/filesystem/Path.h"

#include <cstring>

#include "engine/filesystem/detail/Syscalls.h"

namespace FS::Path {

namespace {

bool IsAllowedCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
        || c == '_' || c == '.' || c == '+' || c == '~';
}

// The position of the extension's dot, or npos. The final character is never the start of
// an extension here: callers handle a trailing '.' and '/' themselves.
size_t ExtensionStart(std::string_view path)
{
    // The path must not be empty, or size() - 1 wraps around. The decrement in the condition makes
    // the first character tested the one before the last: for "a.b" that is index 1, the dot.
    for (size_t i = path.size() - 1; i-- > 0;) {
        if (path[i] == '/')
            return std::string_view::npos;
        if (path[i] == '.')
            return i;
    }
    return std::string_view::npos;
}

// The last '/' before the final character, or npos.
size_t LastSeparator(std::string_view path)
{
    return path.substr(0, path.size() - 1).rfind('/');
}

} // namespace

bool IsValid(std::string_view path, Directories directories)
{
    const bool allowDirectories = directories == Directories::Allowed;
    if (path.empty())
        return allowDirectories;
    // Starting as if after a '/' lets the adjacency test below also refuse a leading '.' or '/'.
    char previous = '/';
    for (char c : path) {
        if (!IsAllowedCharacter(c))
            return false;
        // This one test refuses "a//b", "a/.b", "a..b" and "a./b", and so also the components "."
        // and "..".
        if ((c == '.' || c == '/') && (previous == '.' || previous == '/'))
            return false;
        previous = c;
    }
    if (previous == '.')
        return false;
    return previous != '/' || allowDirectories;
}

std::string Build(std::string_view base, std::string_view path)
{
    if (base.empty())
        return std::string(path);
    if (path.empty())
        return std::string(base);
    std::string result(base);
    if (result.back() != '/')
        result += '/';
    result += path;
    return result;
}

std::string Extension(std::string_view path)
{
    if (path.empty())
        return {};
    if (path.back() == '/')
        return "/";
    if (path.back() == '.')
        return ".";
    size_t dot = ExtensionStart(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string StripExtension(std::string_view path)
{
    if (path.empty())
        return {};
    // A directory name has the extension "/" but nothing to strip: it is returned whole.
    if (path.back() == '/')
        return std::string(path);
    if (path.back() == '.')
        return std::string(path.substr(0, path.size() - 1));
    size_t dot = ExtensionStart(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string DirName(std::string_view path)
{
    if (path.size() <= 1)
        return {};
    // For "a/b/" the final '/' is not searched, so the match is at 1 and the result is "a".
    size_t slash = LastSeparator(path);
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string BaseName(std::string_view path)
{
    if (path.empty() || path == "/")
        return {};
    if (path.size() == 1)
        return std::string(path);
    size_t slash = LastSeparator(path);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace FS::Path

namespace FS::RawPath {

std::optional<std::string> RealPath(std::string_view path, std::string& error)
{
    auto result = OS::RealPath(std::string(path));
    if (result.Failed()) {
        error = result.Error().message();
        return std::nullopt;
    }
    return std::move(result).Value();
}

} // namespace FS::RawPath
