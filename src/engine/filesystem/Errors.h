#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace FS {

// The file system's own failures. Unzip results and errno values use their own categories.
enum class filesystem_error : int {
    invalid_filename = 1,
    no_such_file = 2,
    no_such_directory = 3,
    wrong_pak_checksum = 4,
    missing_dependency = 5,
    io_error = 6,
};

class filesystem_category_impl final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override;
    [[nodiscard]] std::string message(int code) const override;
};

class minizip_category_impl final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override;
    [[nodiscard]] std::string message(int code) const override;
};

[[nodiscard]] const std::error_category& filesystem_category();
[[nodiscard]] const std::error_category& minizip_category();

[[nodiscard]] std::error_code make_error_code(filesystem_error code);

// A filesystem-category failure about one path; what() reads "<message> [<path>]".
class filesystem_exception : public std::system_error {
public:
    filesystem_exception(filesystem_error code, std::string_view path);
    [[nodiscard]] const char* what() const noexcept override;

private:
    std::string m_what;
};

// Passing this as the error argument makes an operation throw instead of storing the failure.
// Nothing ever writes it, so it always reads 0 and a caller that tests it afterwards goes on.
extern std::error_code ThrowingError;

[[nodiscard]] inline bool IsThrowing(const std::error_code& err) { return &err == &ThrowingError; }

// Each of these throws when err is ThrowingError and otherwise stores the failure into err.
void SetError(std::error_code& err, int code, const std::error_category& category);
void SetFilesystemError(std::error_code& err, filesystem_error code, std::string_view path);
// errorNumber is an errno value that a system-call wrapper handed back.
void SetErrnoError(std::error_code& err, int errorNumber);
void SetUnzipError(std::error_code& err, int code);
void ClearError(std::error_code& err);

} // namespace FS

template <>
struct std::is_error_code_enum<FS::filesystem_error> : std::true_type {};
