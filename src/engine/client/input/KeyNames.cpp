/*
 * Converts between the text of a key and its kind and number, in both directions, from constant
 * tables. Reading tries the forms in a fixed order: a single character, then the "0x", "hw:" and
 * "char:" prefixes, and last the engine key names. Printing picks one canonical spelling by the
 * key's kind. The keyboard layout enters in two places, when a single character is read and when a
 * display name is made; the rest uses US positions. Failures travel as 0 for characters and
 * scancodes and as the empty key for keys, so the helpers can be chained without checks in
 * between.
 */
#include "engine/client/input/KeyNames.h"

#include <cctype>
#include <iterator>
#include <unordered_map>

#include "engine/client/input/detail/KeyNameTables.h"
#include "engine/client/input/detail/SdlKeyboard.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Utf8.h"

namespace Keyboard {

namespace {

using detail::HardwareName;
using detail::KeyName;
using detail::Printed;

// Some numbers have two names. Both are read, but the row marked Printed::No is skipped when
// printing: 160 is read from KP_HOME or KP_7 and printed as KP_7. Leave one printable row for each
// number, or the key can no longer be written to a file and read back.
constexpr KeyName kKeyNames[] = {
    { "TAB", 9 },
    { "ENTER", 13 },
    { "ESCAPE", 27 },
    { "BACKSPACE", 127 },
    { "UPARROW", 132 },
    { "DOWNARROW", 133 },
    { "LEFTARROW", 134 },
    { "RIGHTARROW", 135 },
    { "ALT", 136 },
    { "CTRL", 137 },
    { "SHIFT", 138 },
    { "COMMAND", 128 },
    { "CAPSLOCK", 129 },
    { "F1", 145 },
    { "F2", 146 },
    { "F3", 147 },
    { "F4", 148 },
    { "F5", 149 },
    { "F6", 150 },
    { "F7", 151 },
    { "F8", 152 },
    { "F9", 153 },
    { "F10", 154 },
    { "F11", 155 },
    { "F12", 156 },
    { "F13", 157 },
    { "F14", 158 },
    { "F15", 159 },
    { "INS", 139 },
    { "DEL", 140 },
    { "PGDN", 141 },
    { "PGUP", 142 },
    { "HOME", 143 },
    { "END", 144 },
    { "MOUSE1", 178 },
    { "MOUSE2", 179 },
    { "MOUSE3", 180 },
    { "MOUSE4", 181 },
    { "MOUSE5", 182 },
    { "MWHEELUP", 184 },
    { "MWHEELDOWN", 183 },
    { "JOY1", 185 },
    { "JOY2", 186 },
    { "JOY3", 187 },
    { "JOY4", 188 },
    { "JOY5", 189 },
    { "JOY6", 190 },
    { "JOY7", 191 },
    { "JOY8", 192 },
    { "JOY9", 193 },
    { "JOY10", 194 },
    { "JOY11", 195 },
    { "JOY12", 196 },
    { "JOY13", 197 },
    { "JOY14", 198 },
    { "JOY15", 199 },
    { "JOY16", 200 },
    { "JOY17", 201 },
    { "JOY18", 202 },
    { "JOY19", 203 },
    { "JOY20", 204 },
    { "JOY21", 205 },
    { "JOY22", 206 },
    { "JOY23", 207 },
    { "JOY24", 208 },
    { "JOY25", 209 },
    { "JOY26", 210 },
    { "JOY27", 211 },
    { "JOY28", 212 },
    { "JOY29", 213 },
    { "JOY30", 214 },
    { "JOY31", 215 },
    { "JOY32", 216 },
    { "AUX1", 217 },
    { "AUX2", 218 },
    { "AUX3", 219 },
    { "AUX4", 220 },
    { "AUX5", 221 },
    { "AUX6", 222 },
    { "AUX7", 223 },
    { "AUX8", 224 },
    { "AUX9", 225 },
    { "AUX10", 226 },
    { "AUX11", 227 },
    { "AUX12", 228 },
    { "AUX13", 229 },
    { "AUX14", 230 },
    { "AUX15", 231 },
    { "AUX16", 232 },
    { "KP_HOME", 160, Printed::No },
    { "KP_7", 160 },
    { "KP_UPARROW", 161, Printed::No },
    { "KP_8", 161 },
    { "KP_PGUP", 162 },
    { "KP_9", 162, Printed::No },
    { "KP_LEFTARROW", 163, Printed::No },
    { "KP_4", 163 },
    { "KP_5", 164 },
    { "KP_RIGHTARROW", 165 },
    { "KP_6", 165, Printed::No },
    { "KP_END", 166, Printed::No },
    { "KP_1", 166 },
    { "KP_DOWNARROW", 167 },
    { "KP_2", 167, Printed::No },
    { "KP_PGDN", 168, Printed::No },
    { "KP_3", 168 },
    { "KP_ENTER", 169 },
    { "KP_INS", 170 },
    { "KP_0", 170, Printed::No },
    { "KP_DEL", 171 },
    { "KP_PERIOD", 171, Printed::No },
    { "KP_SLASH", 172 },
    { "KP_MINUS", 173 },
    { "KP_PLUS", 174 },
    { "KP_NUMLOCK", 175 },
    { "KP_STAR", 176 },
    { "KP_EQUALS", 177 },
    { "PAUSE", 131 },
    { "WINDOWS", 329 },
    { "COMPOSE", 330 },
    { "MODE", 331 },
    { "HELP", 332 },
    { "PRINT", 333 },
    { "SYSREQ", 334 },
    { "SCROLLLOCK", 335 },
    { "BREAK", 336 },
    { "MENU", 337 },
    { "POWER", 130 },
    { "EURO", 338 },
    { "UNDO", 339 },
    { "CONTROLLER_A", 340 },
    { "CONTROLLER_B", 341 },
    { "CONTROLLER_X", 342 },
    { "CONTROLLER_Y", 343 },
    { "CONTROLLER_LB", 349 },
    { "CONTROLLER_RB", 350 },
    { "CONTROLLER_START", 346 },
    { "CONTROLLER_GUIDE", 345 },
    { "CONTROLLER_LS", 347 },
    { "CONTROLLER_RS", 348 },
    { "CONTROLLER_BACK", 344 },
    { "CONTROLLER_LT", 355 },
    { "CONTROLLER_RT", 356 },
    { "CONTROLLER_DPAD_UP", 351 },
    { "CONTROLLER_DPAD_RIGHT", 354 },
    { "CONTROLLER_DPAD_DOWN", 352 },
    { "CONTROLLER_DPAD_LEFT", 353 },
};
// Adding or dropping a row fails the build until this count is changed with it.
static_assert(std::size(kKeyNames) == 147);

// Modifiers have no character on the US layout, so they need names here. RALT and ALTGR share
// scancode 230, and printing takes the first match, so swapping these rows would change the
// printed name.
constexpr HardwareName kHardwareNames[] = {
    { "hw:LALT", 226 },
    { "hw:RALT", 230 },
    { "hw:ALTGR", 230 },
    { "hw:LSHIFT", 225 },
    { "hw:RSHIFT", 229 },
    { "hw:LCTRL", 224 },
    { "hw:RCTRL", 228 },
};

struct CharacterName {
    int character;
    std::string_view name;
};

// Characters that cannot stand alone in command text.
constexpr CharacterName kCharacterNames[] = {
    { ';', "SEMICOLON" },
    { '\\', "BACKSLASH" },
    { ' ', "SPACE" },
    { '"', "DOUBLEQUOTE" },
};

// The highest number in the table above, CONTROLLER_RT. StringToKey refuses larger ones, so a new
// row beyond it needs this raised too.
constexpr int kMaxKeyNumber = 356;
constexpr int kMaxScancode = 511;
constexpr std::string_view kHardwarePrefix = "hw:";
constexpr std::string_view kCharacterPrefix = "char:";
constexpr std::string_view kHexPrefix = "0x";

// The US layout from scancode 39 on; 0 where a scancode has no character.
constexpr std::string_view kScancodeChars39 = std::string_view("0\0\0\0\0 -=[]\\\0;'`,./", 18);
// Letters fill scancodes 4 to 29 and the digits 1 to 9 fill 30 to 38, which is where the string
// above takes over with "0" at 39.
constexpr int kFirstLetterScancode = 4;
constexpr int kFirstDigitScancode = 30;

using NameMap = std::unordered_map<std::string_view, int, Str::NameHash, Str::NameEqual>;

// Built on the first call and kept from then on. The keys are views into string literals, so they
// stay valid for the life of the program.
const NameMap& NumbersByName()
{
    static const NameMap map = [] {
        NameMap names(std::size(kKeyNames));
        for (const KeyName& entry : kKeyNames)
            names.emplace(entry.name, entry.number);
        return names;
    }();
    return map;
}

// A scancode on the US layout, 0 when the character has none.
int FixedScancode(int c)
{
    // Capitals share the key of their small letter: both "A" and "a" give 4.
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    if (c >= 'a' && c <= 'z')
        return kFirstLetterScancode + (c - 'a');
    // "0" is left out because its key follows 9 rather than preceding 1; the string search below
    // finds it at 39.
    if (c >= '1' && c <= '9')
        return kFirstDigitScancode + (c - '1');
    // Zero has to be stopped here, since the string contains NUL fillers and a search for one
    // would succeed and return scancode 40. Values above 127 would be cut down by the cast to char
    // and could match a wrong character.
    if (c <= 0 || c > 127)
        return 0;
    size_t at = kScancodeChars39.find(static_cast<char>(c));
    // For ";" the position is 12, giving scancode 51.
    return at == std::string_view::npos ? 0 : 39 + static_cast<int>(at);
}

// Turns the 0 that means "no scancode" into the empty key, so callers can pass a lookup result
// straight in.
Key ScancodeKey(int scancode)
{
    if (scancode < 1 || scancode > kMaxScancode)
        return {};
    return { Key::SCANCODE, scancode };
}

// "0x" and one to three hexadecimal digits; anything past 511 is refused at once, so that a
// long name cannot wrap around into a key.
Key HexScancode(std::string_view name)
{
    if (!name.starts_with(kHexPrefix) || name.size() == kHexPrefix.size())
        return {};
    int value = 0;
    for (char c : name.substr(kHexPrefix.size())) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        // "0x1e" goes 1, then 1 * 16 + 14 = 30, the key of the digit 1. "0x200" reaches 512 at its
        // last digit and is refused.
        value = value * 16 + Str::FromHexDigit(c);
        if (value > kMaxScancode)
            return {};
    }
    return ScancodeKey(value);
}

// Expects a name that already begins with "hw:", which the caller has checked, because the prefix
// is cut off by length. Modifier names are compared whole, prefix included; otherwise the rest
// must be one character and is placed by the US layout whatever layout is active. A bare "hw:"
// yields character 0 and so the empty key.
Key HardwareKey(std::string_view name)
{
    for (const HardwareName& entry : kHardwareNames) {
        if (Str::IsIEqual(entry.name, name))
            return { Key::SCANCODE, entry.scancode };
    }
    int c = CharFromName(name.substr(kHardwarePrefix.size()));
    return ScancodeKey(FixedScancode(c));
}

// Finds the printable name by a linear search; an empty view means that the number has none.
std::string_view PrintedName(int number)
{
    for (const KeyName& entry : kKeyNames) {
        if (entry.number == number && entry.printed == Printed::Yes)
            return entry.name;
    }
    return {};
}

} // namespace

bool IsCharacterId(int c)
{
    if (c < 0x20 || c > 0x10ffff)
        return false;
    // Excludes the private-use block U+E000 to U+F8FF and everything from U+F0000 up, which are
    // the two private-use planes.
    return !(c >= 0xe000 && c <= 0xf8ff) && !(c >= 0xf0000);
}

namespace detail {

// The span refers to the constant table itself, so it may be kept for as long as the program runs.
std::span<const KeyName> KeyNameTable()
{
    return kKeyNames;
}

std::span<const HardwareName> HardwareModifierNames()
{
    return kHardwareNames;
}

} // namespace detail

int CharFromName(std::string_view name)
{
    // Names go first because they are several characters long and would fail the single-character
    // test below.
    for (const CharacterName& entry : kCharacterNames) {
        if (Str::IsIEqual(entry.name, name))
            return entry.character;
    }
    if (name.empty())
        return 0;
    const char* end = name.data() + name.size();
    const int width = Str::detail::UTF8WidthBounded(name.data(), end);
    // The first character must take up the whole name: "ab" has width 1 but size 2 and gives 0,
    // which lets StringToKey go on to the longer forms.
    if (width <= 0 || static_cast<size_t>(width) != name.size())
        return 0;
    std::u32string decoded = Str::UTF8To32(name.data(), name.size());
    int c = decoded.empty() ? 0xfffd : static_cast<int>(decoded.front());
    // Lowering covers ASCII alone, so accented capitals keep a code point of their own.
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    return c;
}

std::string CharToName(int codePoint)
{
    for (const CharacterName& entry : kCharacterNames) {
        if (entry.character == codePoint)
            return std::string(entry.name);
    }
    // The range is checked while the value is still signed; after the cast a negative number would
    // look like a huge code point.
    if (codePoint < 0 || codePoint > 0x10ffff)
        return {};
    char32_t c = static_cast<char32_t>(codePoint);
    return Str::UTF32To8(&c, 1);
}

char ScancodeToChar(int scancode)
{
    if (scancode >= kFirstLetterScancode && scancode < kFirstLetterScancode + 26)
        return static_cast<char>('a' + (scancode - kFirstLetterScancode));
    if (scancode >= kFirstDigitScancode && scancode < kFirstDigitScancode + 9)
        return static_cast<char>('1' + (scancode - kFirstDigitScancode));
    // Covers 39 to 56. The NUL fillers inside the string come back as 0, the same answer as for a
    // scancode outside all three ranges.
    if (scancode >= 39 && scancode < 39 + static_cast<int>(kScancodeChars39.size()))
        return kScancodeChars39[static_cast<size_t>(scancode - 39)];
    return 0;
}

Key StringToKey(std::string_view name)
{
    // Must stay first: it also catches SPACE, SEMICOLON and the other character names, which the
    // engine name table does not hold.
    if (int c = CharFromName(name)) {
        // The key code of a printable key is its lower-case code point.
        int scancode = detail::GetSdlKeyboard().scancodeFromKey(c);
        // A layout that types "a" on scancode 20 gives 20 here. When the lookup finds no key, the
        // US position is used instead, which is 4 for "a".
        if (scancode != 0)
            return ScancodeKey(scancode);
        return ScancodeKey(FixedScancode(c));
    }
    if (Str::IsIPrefix(kHexPrefix, name))
        return HexScancode(name);
    if (Str::IsIPrefix(kHardwarePrefix, name))
        return HardwareKey(name);
    if (Str::IsIPrefix(kCharacterPrefix, name)) {
        int c = CharFromName(name.substr(kCharacterPrefix.size()));
        // "char:" followed by nothing or by several characters yields 0, which IsCharacterId
        // rejects along with control characters.
        return IsCharacterId(c) ? Key { Key::CHARACTER, c } : Key {};
    }
    auto it = NumbersByName().find(name);
    if (it == NumbersByName().end() || it->second < 1 || it->second > kMaxKeyNumber)
        return {};
    return { Key::KEYNUM, it->second };
}

std::string KeyToString(Key key)
{
    switch (key.kind) {
    case Key::KEYNUM: {
        std::string_view name = PrintedName(key.id);
        if (!name.empty())
            return std::string(name);
        // The returned text is not a name that StringToKey accepts, so such a key does not survive
        // being written and read back.
        Log::DefaultLogger().Warn("Unknown keynum %d", key.id);
        return "<UNKNOWN KEYNUM>";
    }
    case Key::CHARACTER:
        return std::string(kCharacterPrefix) + CharToName(key.id);
    case Key::SCANCODE: {
        // Going through CharToName keeps characters that are special in command text out of the
        // result: scancode 51 becomes hw:SEMICOLON, not "hw:;".
        if (char c = ScancodeToChar(key.id))
            return std::string(kHardwarePrefix) + CharToName(c);
        for (const HardwareName& entry : kHardwareNames) {
            if (entry.scancode == key.id)
                return std::string(entry.name);
        }
        // Reached by scancodes with neither a character nor a modifier name, such as 41, which
        // prints as 0x29 and is read back by HexScancode.
        return Str::Format("0x%02x", key.id);
    }
    default:
        return "<INVALID KEY>";
    }
}

std::string KeyDisplayName(Key key)
{
    std::string text = KeyToString(key);
    if (key.kind != Key::SCANCODE)
        return text;
    int typed = detail::GetSdlKeyboard().keyFromScancode(key.id);
    // The typed character is added when it is printable and differs from the US one: scancode 20
    // typing "a" gives "hw:q (a)", and typing "q" gives plain "hw:q". The upper bound also drops
    // the SDL key codes of keys without a character, which lie far above the Unicode range.
    if (typed < 0x20 || typed > 0x10ffff || typed == ScancodeToChar(key.id))
        return text;
    return Str::Format("%s (%s)", text, CharToName(typed));
}

// Appends to the list without clearing it, so callers can put other candidates such as team names
// in as well. Alternative names that are not printed are offered too, but the character names and
// the "char:" and "0x" forms are not.
void CompleteKeyName(Cmd::CompletionList& list, std::string_view prefix)
{
    for (const KeyName& entry : kKeyNames) {
        if (Str::IsIPrefix(prefix, entry.name))
            list.emplace_back(std::string(entry.name), "");
    }
    for (const HardwareName& entry : kHardwareNames) {
        if (Str::IsIPrefix(prefix, entry.name))
            list.emplace_back(std::string(entry.name), "");
    }
}

} // namespace Keyboard
