#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Cmd {

// One tokenised command line; argument 0 is the command name.
class Args {
public:
    Args() = default;
    // Tokenises command text: blanks and comments separate, double quotes group,
    // a backslash takes the next character literally.
    explicit Args(std::string_view text);
    // The same, into the storage of an earlier Args (see TakeStorage): its strings keep
    // their capacity, so tokenising allocates nothing in the common case.
    Args(std::string_view text, std::vector<std::string> storage);
    explicit Args(std::vector<std::string> args);

    [[nodiscard]] int Argc() const { return static_cast<int>(m_args.size()); }
    // The argument at that index, or the empty text when there is none.
    [[nodiscard]] const std::string& Argv(int index) const;
    [[nodiscard]] const std::vector<std::string>& ArgVector() const { return m_args; }
    // Gives the argument storage away for a later Args to reuse; this Args is empty after.
    [[nodiscard]] std::vector<std::string> TakeStorage() && { return std::move(m_args); }

    // The arguments from start on, each through Escape, joined by one blank.
    [[nodiscard]] std::string EscapedArgs(int start) const;
    // The raw arguments from start on joined by one blank.
    [[nodiscard]] std::string ConcatArgs(int start) const;

private:
    std::vector<std::string> m_args;
};

// Quotes one argument so that Args gives it back unchanged. A newline cannot be carried:
// the text is cut before it, with a warning.
[[nodiscard]] std::string Escape(std::string_view text);

// The position just after the terminator (';' or newline) of the first command in
// [begin, end), or end when the text holds no terminator.
[[nodiscard]] const char* SplitCommandText(const char* begin, const char* end);

} // namespace Cmd
