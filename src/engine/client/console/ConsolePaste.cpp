/*
 * Types characters into the console's edit line and pastes the clipboard by typing it. A paste
 * gets its text through a replaceable reader, filters the bytes down to whole permitted characters
 * within a byte limit, decodes them and types them one by one, so overstrike mode applies to
 * pasted text too.
 */
#include "engine/client/console/ConsolePaste.h"

#include <memory>

#include <SDL.h>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/detail/Clipboard.h"
#include "engine/core/string/Utf8.h"

namespace {

constexpr size_t kMaxPasteBytes = 1023;

bool overstrike = false;

std::optional<std::string> ReadSdlClipboard()
{
    // SDL allocates the text; the deleter returns it to SDL on both ways out.
    std::unique_ptr<char, decltype(&SDL_free)> text(SDL_GetClipboardText(), &SDL_free);
    if (!text || !*text)
        return {};
    return std::string(text.get());
}

// Never null: SetClipboardReader puts the SDL reader back when it is given null.
Console::detail::ClipboardReader clipboardReader = &ReadSdlClipboard;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the well-formed, shortest-form character at the start of the bytes whose
// code point is kept, or 0.
size_t KeptCharacterLength(std::string_view bytes, char32_t& codePoint)
{
    // Needs at least one byte, which the loop in FilterPastedText ensures.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length;
    char32_t min;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // 0xc0 and 0xc1 could only begin overlong forms, so they are not lead bytes here.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        min = 0x80;
        codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        min = 0x800;
        codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        min = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!IsContinuation(byte))
            return 0;
        // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
        codePoint = codePoint << 6 | (byte & 0x3f);
    }
    // The minimum rejects overlong forms: e0 80 af decodes to 0x2f, below 0x800.
    const bool kept = codePoint >= min && codePoint <= 0x10ffff && !(codePoint >= 0x80 && codePoint <= 0x9f)
        && !(codePoint >= 0xd800 && codePoint <= 0xdfff) && codePoint != 0xfeff && codePoint != 0xfffe;
    return kept ? length : 0;
}

} // namespace

namespace Console {

namespace detail {

std::optional<std::string> ReadClipboard()
{
    return clipboardReader();
}

void SetClipboardReader(ClipboardReader reader)
{
    clipboardReader = reader ? reader : &ReadSdlClipboard;
}

} // namespace detail

std::string FilterPastedText(std::string_view bytes)
{
    std::string kept;
    while (!bytes.empty()) {
        char32_t codePoint = 0;
        size_t length = KeptCharacterLength(bytes, codePoint);
        if (length == 0) {
            // Only one byte is skipped, so a good character right after a broken lead byte is
            // kept.
            bytes.remove_prefix(1);
            continue;
        }
        // Stops at the first character that does not fit, even if a shorter one follows.
        if (kept.size() + length > kMaxPasteBytes)
            break;
        if (codePoint < 32 || codePoint == 127)
            kept += ' ';
        else
            kept.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return kept;
}

} // namespace Console

void Con_TypeChar(int codePoint)
{
    // Deleted before the insertion, while the cursor still stands on the character to be replaced.
    if (overstrike)
        g_consoleField.DeleteNext(1);
    g_consoleField.AddChar(static_cast<char32_t>(codePoint));
}

void Con_SetOverstrike(bool on)
{
    overstrike = on;
}

bool Con_IsOverstrike()
{
    return overstrike;
}

void Con_Paste()
{
    std::optional<std::string> text = Console::detail::ReadClipboard();
    if (!text)
        return;
    const std::string kept = Console::FilterPastedText(*text);
    for (char32_t c : Str::UTF8To32(kept.data(), kept.size()))
        Con_TypeChar(static_cast<int>(c));
}
