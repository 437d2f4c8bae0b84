/*
 * Prints the renderer's image list to the console as an aligned table, followed by texel and
 * memory totals. Column widths are worked out first from the headings and the name tables, then
 * each entry of imageList that passes the optional name filter becomes one line and is added to
 * the sums. The tables translate GL targets, internal formats and wrap values to short names;
 * values they do not hold are printed as numbers and logged at debug level, so the listing carries
 * on.
 */
#include "engine/renderer/image/ListImages.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Filter.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/image/ImageTable.h"

namespace {

struct TypeName {
    uint32_t target;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    { GL_TEXTURE_2D, "2D" },
    { GL_TEXTURE_3D, "3D" },
    { GL_TEXTURE_CUBE_MAP, "CUBE" },
};

// Indexed directly by the wrap value, so the order of the names must follow the numbering of those
// values.
constexpr const char* kWrapNames[] = { "rept", "clmp", "eclmp", "1clmp", "0clmp", "a0clmp" };

// Bytes per texel, or per 4 × 4 block for the block formats.
struct FormatName {
    uint32_t format;
    const char* name;
    int size;
    bool block;
};
// The size column feeds the memory estimate as well as the listing. A format without a row here is
// shown in hex and counted at four bytes a texel. A longer name widens the format column by
// itself.
constexpr FormatName kFormatNames[] = {
    { GL_RGBA, "RGBA", 4, false },
    { GL_RGB8, "RGB8", 3, false },
    { GL_RGBA8, "RGBA8", 4, false },
    { GL_RGB16, "RGB16", 6, false },
    { GL_RGBA16, "RGBA16", 8, false },
    { GL_RGB16F, "RGB16F", 6, false },
    { GL_RGB32F, "RGB32F", 12, false },
    { GL_RGBA16F, "RGBA16F", 8, false },
    { GL_RGBA32F, "RGBA32F", 16, false },
    { GL_RGBA32UI, "RGBA32UI", 16, false },
    { GL_ALPHA16F_ARB, "A16F", 2, false },
    { GL_ALPHA32F_ARB, "A32F", 4, false },
    { GL_R16F, "R16F", 2, false },
    { GL_R32F, "R32F", 4, false },
    { GL_LUMINANCE_ALPHA16F_ARB, "LA16F", 4, false },
    { GL_LUMINANCE_ALPHA32F_ARB, "LA32F", 8, false },
    { GL_RG16F, "RG16F", 4, false },
    { GL_RG32F, "RG32F", 8, false },
    { GL_COMPRESSED_RGBA, "RGBAC", 8, true },
    { GL_COMPRESSED_RGB_S3TC_DXT1_EXT, "DXT1", 8, true },
    { GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "DXT1a", 8, true },
    { GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, "DXT3", 8, true },
    { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "DXT5", 8, true },
    { GL_COMPRESSED_RED_RGTC1, "RGTC1r", 8, true },
    { GL_COMPRESSED_SIGNED_RED_RGTC1, "RGTC1Sr", 8, true },
    { GL_COMPRESSED_RG_RGTC2, "RGTC2rg", 8, true },
    { GL_COMPRESSED_SIGNED_RG_RGTC2, "RGTC2Srg", 8, true },
    { GL_DEPTH_COMPONENT16, "D16", 2, false },
    { GL_DEPTH_COMPONENT24, "D24", 3, false },
    { GL_DEPTH_COMPONENT32, "D32", 4, false },
    { GL_DEPTH24_STENCIL8, "D24S8", 4, false },
};

const char* FindTypeName(uint32_t target)
{
    for (const TypeName& row : kTypeNames) {
        if (row.target == target)
            return row.name;
    }
    return nullptr;
}

const FormatName* FindFormat(uint32_t format)
{
    for (const FormatName& row : kFormatNames) {
        if (row.format == format)
            return &row;
    }
    return nullptr;
}

const char* FindWrapName(int wrap)
{
    // The lower bound is tested too, since a negative value would otherwise index before the
    // table. Null tells WrapText to print the number.
    return wrap >= 0 && wrap < static_cast<int>(std::size(kWrapNames)) ? kWrapNames[wrap] : nullptr;
}

// The name callable picks the text out of a row, which lets the same function measure both plain
// string arrays and the tables of structs.
template <typename Rows, typename Name>
size_t LongestName(const Rows& rows, Name name)
{
    size_t longest = 0;
    for (const auto& row : rows)
        longest = std::max(longest, std::string(name(row)).size());
    return longest;
}

enum class Align { Left, Right };

struct Column {
    const char* heading;
    size_t width;
    Align align;
};

std::string Cell(const std::string& text, const Column& column)
{
    // Both sizes are unsigned, so subtracting without the comparison would wrap to a huge count
    // for text wider than its column. Such text is kept whole and shifts the rest of its line.
    // "RGBA8" in a column of 8 gets three spaces of padding and then the separator.
    std::string padding(text.size() < column.width ? column.width - text.size() : 0, ' ');
    return (column.align == Align::Left ? text + padding : padding + text) + ' ';
}

std::string WrapText(char axis, int wrap, const image_t& image)
{
    // Gives text such as "t.clmp" for axis t and value 1. The axis and the dot are the two
    // characters added to the longest wrap name when the column width is computed.
    if (const char* name = FindWrapName(wrap))
        return std::string(1, axis) + '.' + name;
    Log::DefaultLogger().Debug("Undocumented wrapType.%c %i for image %s", axis, wrap, image.name);
    return Str::Format("%c.%4i", axis, wrap);
}

} // namespace

void R_ImageList_f()
{
    // Without an argument the pattern stays null and every image is listed.
    const char* pattern = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;

    // A column is as wide as the largest of its minimum, its heading and its longest known entry,
    // so neither a heading nor a table name can break the alignment.
    auto widest = [](const char* heading, size_t byDefault, size_t longestEntry) {
        return std::max({ byDefault, std::string(heading).size(), longestEntry });
    };
    const size_t wrapWidth = LongestName(kWrapNames, [](const char* name) { return name; }) + 2;
    // Matched by index with the cells array built for each image below: a column added, removed or
    // moved here needs the same change there.
    const Column columns[] = {
        { "num", widest("num", 5, 0), Align::Left },
        { "width", widest("width", 5, 0), Align::Right },
        { "height", widest("height", 6, 0), Align::Right },
        { "layers", widest("layers", 6, 0), Align::Right },
        { "mm", widest("mm", 3, 3), Align::Left },
        { "type", widest("type", 4, LongestName(kTypeNames, [](const TypeName& row) { return row.name; })),
            Align::Left },
        { "format", widest("format", 8, LongestName(kFormatNames, [](const FormatName& row) { return row.name; })),
            Align::Left },
        { "wrap.t", widest("wrap.t", 8, wrapWidth), Align::Left },
        { "wrap.s", widest("wrap.s", 8, wrapWidth), Align::Left },
    };
    std::string heading;
    for (const Column& column : columns)
        heading += Cell(column.heading, column);
    // The image name comes last and is not padded, so names of any length leave the columns
    // intact. With the present tables the rule is 66 dashes: 53 for the widths, 9 separators and 4
    // for this heading.
    heading += "name";
    const std::string dashes(heading.size(), '-');
    Log::Notice("%s", heading);
    Log::Notice("%s", dashes);

    int texels = 0;
    uint32_t bytes = 0;
    for (size_t i = 0; i < imageList.size(); ++i) {
        const image_t& image = *imageList[i];
        // A skipped image adds to neither sum. The num column shows the position in imageList, so
        // an image keeps its number when a filter is given.
        if (pattern && !Com_Filter(pattern, image.name, 1))
            continue;
        const int imageTexels = image.uploadWidth * image.uploadHeight * image.numLayers;
        texels += imageTexels;

        std::string type;
        if (const char* name = FindTypeName(image.type)) {
            type = name;
        } else {
            Log::DefaultLogger().Debug("Undocumented image type %i (%X) for image %s", image.type, image.type, image.name);
            type = Str::Format("0x%4X", image.type);
        }
        std::string format;
        const FormatName* row = FindFormat(image.internalFormat);
        if (row) {
            format = row->name;
        } else {
            Log::DefaultLogger().Debug("Undocumented image format %i (%X) for image %s", image.internalFormat,
                image.internalFormat, image.name);
            format = Str::Format("0x%04X", image.internalFormat);
        }

        // The estimate covers the base level only. Block formats are counted in 4 × 4 blocks with
        // partial ones rounded up: a single-layer 5 × 5 DXT1 image takes 2 * 2 blocks of 8 bytes,
        // 32 in all.
        if (!row)
            bytes += static_cast<uint32_t>(imageTexels) * 4;
        else if (row->block)
            bytes += static_cast<uint32_t>(row->size * image.numLayers * ((image.uploadWidth + 3) / 4)
                * ((image.uploadHeight + 3) / 4));
        else
            bytes += static_cast<uint32_t>(imageTexels) * static_cast<uint32_t>(row->size);

        const std::string cells[] = {
            std::to_string(i),
            std::to_string(image.uploadWidth),
            std::to_string(image.uploadHeight),
            std::to_string(image.numLayers),
            image.filterType == FILTER_DEFAULT ? "yes" : "no",
            type,
            format,
            WrapText('t', image.wrapType.t, image),
            WrapText('s', image.wrapType.s, image),
        };
        std::string line;
        for (size_t c = 0; c < std::size(columns); ++c)
            line += Cell(cells[c], columns[c]);
        Log::Notice("%s%s", line, image.name);
    }

    Log::Notice("%s", dashes);
    Log::Notice("%i total texels (not including mipmaps)", texels);
    // Whole megabytes and hundredths are computed apart in integers, and the fraction is cut off,
    // not rounded, so it never reaches 100. For 1114112 bytes the remainder 65536 gives 6, printed
    // with its leading zero as 1.06.
    Log::Notice("%d.%02d MB total image memory (estimated)", static_cast<int>(bytes / 1048576),
        static_cast<int>(uint64_t(bytes % 1048576) * 100 / 1048576));
    Log::Notice("%i total images", static_cast<int>(imageList.size()));
    Log::Notice("%s", dashes);
}
