#pragma once

#include <functional>
#include <vector>

// How the curses console decodes typed bytes of 32 to 255. The first multi-byte character
// decides for the rest of the run: continuation bytes that follow a lead byte in time mean
// UTF-8; a byte above 127 that is no such sequence means a single-byte terminal.
class CursesInputDecoder {
public:
    enum class Mode { Undecided, SingleByte, UTF8 };

    // The code points the byte types. readNext gives the next byte within the wait for a
    // continuation, or -1 when none came.
    [[nodiscard]] std::vector<char32_t> Decode(int byte, const std::function<int()>& readNext);
    [[nodiscard]] Mode GetMode() const { return m_mode; }

private:
    Mode m_mode = Mode::Undecided;
};
