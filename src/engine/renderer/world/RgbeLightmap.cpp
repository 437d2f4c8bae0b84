#include "engine/renderer/world/RgbeLightmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/errors/Errors.h"
#include "engine/core/formats/ByteOrder.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"

namespace {

constexpr std::size_t kPixelBytes = 12;
// The image record keeps 16-bit sides.
constexpr long kMaxSide = 65535;

struct Header {
    bool hasFormat = false;
    long width = 0;  // the number after "Y"
    long height = 0; // the number after "X"
    std::size_t pixelOffset = std::string::npos;
};

class HeaderScan {
public:
    HeaderScan(const char* path, const std::string& text) : m_path(path), m_text(text), m_cursor(m_text.c_str()) {}

    Header Run()
    {
        std::string token = Next(true);
        while (!token.empty()) {
            if (!Zk_stricmp(token.c_str(), "FORMAT")) {
                // The tokeniser splits "=32-bit_rle_rgbe" at its punctuation.
                token = ExpectFormat();
                continue;
            }
            if (token == "-") {
                if (ReadSizeLine())
                    break;
            }
            token = Next(true);
        }
        return m_header;
    }

private:
    std::string Next(bool allowLineBreaks)
    {
        return COM_ParseExt(&m_cursor, allowLineBreaks);
    }

    bool Expect(const char* expected, const std::string& found) const
    {
        if (found == expected)
            return true;
        Log::DefaultLogger().Warn("RGBE image '%s' has expected '%s' but found '%s' instead", m_path, expected, found);
        return false;
    }

    // The token to look at next: a mismatching one is itself scanned again (a "-" there may
    // start the size line); a line that ended early goes on with the next line.
    std::string ExpectFormat()
    {
        for (const char* expected : {"=", "32", "-", "bit_rle_rgbe"}) {
            std::string token = Next(false);
            if (!Expect(expected, token))
                return token.empty() ? Next(true) : token;
        }
        m_header.hasFormat = true;
        return Next(true);
    }

    // True once both sizes were read; the pixels start after the line break that follows.
    bool ReadSizeLine()
    {
        if (!Expect("Y", Next(false)))
            return false;
        const long width = std::strtol(Next(false).c_str(), nullptr, 10);
        if (!Expect("+", Next(false)) || !Expect("X", Next(false)))
            return false;
        m_header.width = width;
        m_header.height = std::strtol(Next(false).c_str(), nullptr, 10);
        if (m_cursor) {
            const auto stop = static_cast<std::size_t>(m_cursor - m_text.c_str());
            const std::size_t lineBreak = m_text.find('\n', stop);
            if (lineBreak != std::string::npos)
                m_header.pixelOffset = lineBreak + 1;
        }
        return true;
    }

    const char* m_path;
    const std::string& m_text;
    const char* m_cursor;
    Header m_header;
};

float ReadChannel(const char* at)
{
    const float value = ByteOrder::ReadLittleFloat(at);
    // Negative and NaN light is no light.
    return value > 0.0f ? value * (1.0f / 255.0f) : 0.0f;
}

} // namespace

RgbeLightmap R_DecodeRgbeLightmap(const char* path, std::string_view text)
{
    // The tokeniser needs the terminating NUL.
    const std::string terminated(text);
    const Header header = HeaderScan(path, terminated).Run();
    if (!header.hasFormat)
        Sys::Drop("RGBE image '%s' has no format", path);
    // The sides are checked before they are multiplied: strtol saturates at LONG_MAX.
    if (header.width <= 0 || header.height <= 0 || header.width > kMaxSide || header.height > kMaxSide
        || header.pixelOffset == std::string::npos)
        Sys::Drop("RGBE image '%s' has an invalid image size", path);
    const std::int64_t pixels = static_cast<std::int64_t>(header.width) * header.height;
    if (static_cast<std::int64_t>(text.size() - header.pixelOffset) < pixels * static_cast<std::int64_t>(kPixelBytes))
        Sys::Drop("RGBE image '%s' has an invalid image size", path);

    RgbeLightmap image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.rgba.resize(4 * static_cast<std::size_t>(pixels));
    const char* source = text.data() + header.pixelOffset;
    for (std::size_t i = 0; i < static_cast<std::size_t>(pixels); ++i, source += kPixelBytes) {
        float color[3];
        for (int c = 0; c < 3; ++c)
            color[c] = ReadChannel(source + 4 * c) * 255.0f;
        const float largest = std::max({color[0], color[1], color[2]});
        std::uint8_t* texel = image.rgba.data() + 4 * i;
        for (int c = 0; c < 3; ++c) {
            float value = color[c];
            if (largest > 255.0f)
                value = value == largest ? 255.0f : value * 255.0f / largest;
            texel[c] = static_cast<std::uint8_t>(std::min(value, 255.0f));
        }
        texel[3] = 255;
    }
    return image;
}
