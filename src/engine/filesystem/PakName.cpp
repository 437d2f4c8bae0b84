/*
 * Splits package file names into name, version and checksum, builds such names, and orders version
 * strings. ParsePakName and MakePakName share the suffix constants and the eight-digit checksum
 * form, so a change to one has to be matched in the other. An empty version marks a legacy package
 * throughout. The functions keep no state and touch no files.
 */
#include "engine/filesystem/PakName.h"

#include "engine/core/string/Format.h"

namespace FS {

namespace {

constexpr std::string_view kLegacyZipSuffix = ".pk3";
// The directory suffixes include the slash, so a folder is recognised only when its path is given
// with the trailing slash.
constexpr std::string_view kLegacyDirSuffix = ".pk3dir/";
constexpr std::string_view kZipSuffix = ".kzp";
constexpr std::string_view kDirSuffix = ".kzpdir/";
constexpr size_t kChecksumDigits = 8;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts exactly eight hex digits in either case. Eight digits make 32 bits, so the value can't
// overflow.
std::optional<uint32_t> ParseChecksum(std::string_view text)
{
    if (text.size() != kChecksumDigits)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (!IsHexDigit(c))
            return std::nullopt;
        // The comparisons rely on ASCII order, digits before capitals before small letters, and on
        // the check above: 'B' gives 11 and 'f' gives 15.
        uint32_t digit = c <= '9' ? uint32_t(c - '0') : c <= 'F' ? uint32_t(c - 'A' + 10) : uint32_t(c - 'a' + 10);
        value = value * 16 + digit;
    }
    return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Ranks one character for VersionCmp: '~' is -1, the end of the text or a digit is 0, letters are
// 65 to 122, and other characters are 128 or more ('.' is 302). No two different non-digits share
// a weight.
int Weight(std::string_view text, size_t position)
{
    if (position >= text.size())
        return 0;
    char c = text[position];
    if (IsDigit(c))
        return 0;
    if (IsLetter(c))
        return c;
    if (c == '~')
        return -1;
    return static_cast<signed char>(c) + 256;
}

} // namespace

// The results count only when this returns true: a false return may already have changed name and
// version. The name keeps any leading folders of the path.
bool ParsePakName(const char* begin, const char* end, std::string& name, std::string& version,
    std::optional<uint32_t>& checksum)
{
    std::string_view text(begin, static_cast<size_t>(end - begin));
    // Cleared first, so the returns for legacy names and names without a checksum leave it empty.
    checksum.reset();
    for (std::string_view legacy : {kLegacyZipSuffix, kLegacyDirSuffix}) {
        if (text.ends_with(legacy)) {
            name = text.substr(0, text.size() - legacy.size());
            version.clear();
            return true;
        }
    }
    std::string_view stem;
    if (text.ends_with(kZipSuffix))
        stem = text.substr(0, text.size() - kZipSuffix.size());
    else if (text.ends_with(kDirSuffix))
        stem = text.substr(0, text.size() - kDirSuffix.size());
    else
        return false;

    // The separator is the first '_' of the last component, but never its first character:
    // a package name part is never empty.
    size_t componentStart = stem.rfind('/');
    // For "maps/_x_1.kzp" the last component starts at 5 and the search at 6, so the '_' at 7
    // separates "maps/_x" from "1".
    componentStart = componentStart == std::string_view::npos ? 0 : componentStart + 1;
    size_t separator = stem.find('_', componentStart + 1);
    if (componentStart >= stem.size() || separator == std::string_view::npos)
        return false;
    name = stem.substr(0, separator);

    // An empty version would make the package legacy: only the legacy suffixes name those, so
    // that fs_legacypaks keeps them out.
    std::string_view rest = stem.substr(separator + 1);
    size_t checksumSeparator = rest.find('_');
    // Without a second '_' the count is npos, and substr takes the whole rest.
    version = rest.substr(0, checksumSeparator);
    if (version.empty())
        return false;
    if (checksumSeparator == std::string_view::npos)
        return true;
    // All text after the second '_' has to be the checksum, so a version can't contain '_':
    // "foo_1_2_0123abcd.kzp" fails on the ten characters "2_0123abcd".
    checksum = ParseChecksum(rest.substr(checksumSeparator + 1));
    return checksum.has_value();
}

std::string MakePakName(std::string_view name, std::string_view version, std::optional<uint32_t> checksum)
{
    // A legacy name has no place for a checksum, so one passed along with an empty version is
    // dropped.
    if (version.empty())
        return Str::Format("%s%s", std::string(name), std::string(kLegacyZipSuffix));
    // Zero padding keeps the eight digits that ParseChecksum demands: 0x1f becomes 0000001f.
    if (checksum)
        return Str::Format("%s_%s_%08x%s", std::string(name), std::string(version), *checksum, std::string(kZipSuffix));
    return Str::Format("%s_%s%s", std::string(name), std::string(version), std::string(kZipSuffix));
}

// Returns a negative, zero or positive value, of which only the sign matters. It compares a run of
// non-digits, then a number, in turn until both texts end.
int VersionCmp(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    auto digitAt = [](std::string_view text, size_t position) { return position < text.size() && IsDigit(text[position]); };
    while (i < a.size() || j < b.size()) {
        // Runs while either side has a non-digit. Only a digit or the end weighs 0, so equal
        // weights mean equal characters, and neither index passes its end. "1.0~rc1" sorts before
        // "1.0", since '~' weighs -1 against 0.
        while ((i < a.size() && !IsDigit(a[i])) || (j < b.size() && !IsDigit(b[j]))) {
            int wa = Weight(a, i);
            int wb = Weight(b, j);
            if (wa != wb)
                return wa - wb;
            i++;
            j++;
        }
        // Leading zeros don't count, so "1.01" and "1.1" compare equal.
        while (i < a.size() && a[i] == '0')
            i++;
        while (j < b.size() && b[j] == '0')
            j++;
        // Numbers are compared digit by digit and never converted, so long ones can't overflow.
        // With 10 against 9 the first difference is negative, but the first number has a digit
        // left and wins.
        int firstDifference = 0;
        while (digitAt(a, i) && digitAt(b, j)) {
            if (firstDifference == 0)
                firstDifference = a[i] - b[j];
            i++;
            j++;
        }
        if (digitAt(a, i))
            return 1;
        if (digitAt(b, j))
            return -1;
        if (firstDifference != 0)
            return firstDifference;
    }
    return 0;
}

} // namespace FS
