/*
 * Reports failures either by storing them in the caller's std::error_code or by throwing,
 * depending on whether the argument is the ThrowingError object itself. Errno and unzip failures
 * share SetError and throw a plain std::system_error, while the file system's own failures throw
 * filesystem_exception, which adds the path. The two categories turn the stored numbers into text.
 */
#include "engine/filesystem/Errors.h"

#include "engine/core/string/Format.h"

namespace FS {

// Recognised by address, so a copy of it behaves as an ordinary error_code.
std::error_code ThrowingError;

const char* filesystem_category_impl::name() const noexcept { return "filesystem"; }

std::string filesystem_category_impl::message(int code) const
{
    // The enum's underlying type is int, so the cast is valid for any code; values without an
    // enumerator, such as 0 or 7, reach the return below the switch.
    switch (static_cast<filesystem_error>(code)) {
    case filesystem_error::invalid_filename:
        return "Filename contains invalid characters";
    case filesystem_error::no_such_file:
        return "No such file";
    case filesystem_error::no_such_directory:
        return "No such directory";
    case filesystem_error::wrong_pak_checksum:
        return "Pak checksum incorrect";
    case filesystem_error::missing_dependency:
        return "Missing dependency";
    case filesystem_error::io_error:
        return "I/O error";
    }
    return "Unknown error";
}

const char* minizip_category_impl::name() const noexcept { return "unzip"; }

std::string minizip_category_impl::message(int code) const
{
    switch (code) {
    case 0:
        return "Success";
    case -1:
        return "I/O error";
    case -100:
        return "End of list of file";
    case -102:
        return "Invalid parameter";
    case -103:
        return "Bad zip file";
    case -104:
        return "Internal error";
    case -105:
        return "CRC error";
    default:
        return "Unknown error";
    }
}

const std::error_category& filesystem_category()
{
    // Categories compare by address, so all codes must refer to this one instance.
    static const filesystem_category_impl instance;
    return instance;
}

const std::error_category& minizip_category()
{
    static const minizip_category_impl instance;
    return instance;
}

std::error_code make_error_code(filesystem_error code)
{
    return {static_cast<int>(code), filesystem_category()};
}

// The text is composed here so that the noexcept what() only hands out a pointer. no_such_file
// with "a.cfg" gives "No such file [a.cfg]".
filesystem_exception::filesystem_exception(filesystem_error code, std::string_view path)
    : std::system_error(static_cast<int>(code), filesystem_category())
    , m_what(Str::Format("%s [%s]", filesystem_category().message(static_cast<int>(code)), std::string(path)))
{
}

const char* filesystem_exception::what() const noexcept { return m_what.c_str(); }

void SetError(std::error_code& err, int code, const std::error_category& category)
{
    // Built without a text of its own, a system_error's what() is the plain category message.
    if (IsThrowing(err))
        throw std::system_error(code, category);
    err.assign(code, category);
}

void SetFilesystemError(std::error_code& err, filesystem_error code, std::string_view path)
{
    if (IsThrowing(err))
        throw filesystem_exception(code, path);
    // The path is dropped here: an error_code holds only a number and a category.
    err = make_error_code(code);
}

void SetErrnoError(std::error_code& err, int errorNumber)
{
    // The generic category lets callers compare the result with std::errc values.
    SetError(err, errorNumber, std::generic_category());
}

void SetUnzipError(std::error_code& err, int code)
{
    SetError(err, code, minizip_category());
}

void ClearError(std::error_code& err)
{
    if (!IsThrowing(err))
        err.clear();
}

} // namespace FS
