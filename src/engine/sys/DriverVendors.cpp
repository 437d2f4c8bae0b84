/*
 * Works out who wrote the OpenGL driver and what hardware lies under it from the vendor, renderer
 * and version texts. GL_DetectVendors passes the texts from the configuration to
 * GL_ClassifyDriver, stores the pair in the second configuration and logs both names, so the texts
 * must be filled in before it runs. Classification goes from exact vendor names to looser signs of
 * Mesa, and the first rule that matches decides.
 */
#include "engine/sys/DriverVendors.h"

#include <array>
#include <unordered_map>

#include "engine/core/log/Log.h"

namespace {

using Driver = GLDriverVendor;
using Hardware = GLHardwareVendor;

// Keyed by the exact GL_VENDOR text.
const std::unordered_map<std::string_view, GLDriverClasses>& VendorTable()
{
    // Built on the first call and kept. The string_view keys point at literals, which live as long
    // as the program, so a lookup needs no string copy.
    static const std::unordered_map<std::string_view, GLDriverClasses> table {
        { "AMD", { Driver::Mesa, Hardware::ATI } },
        { "AMD inc.", { Driver::Mesa, Hardware::ATI } },
        { "X.Org R300 Project", { Driver::Mesa, Hardware::ATI } },
        { "ATI Technologies Inc.", { Driver::ATI, Hardware::ATI } },
        { "Intel Inc.", { Driver::Intel, Hardware::Intel } },
        { "Intel Open Source Technology Center", { Driver::Mesa, Hardware::Intel } },
        { "Tungsten Graphics, Inc", { Driver::Mesa, Hardware::Intel } },
        { "Broadcom", { Driver::Mesa, Hardware::Broadcom } },
        { "Panfrost", { Driver::Mesa, Hardware::Arm } },
        { "nouveau", { Driver::Mesa, Hardware::Nvidia } },
        { "NVIDIA Corporation", { Driver::Nvidia, Hardware::Nvidia } },
    };
    return table;
}

// A text to look for and the hardware it stands for. The arrays of these are searched in order, so
// an earlier entry wins over a later one.
struct TextHardware {
    std::string_view text;
    Hardware hardware;
};

// Renderer beginnings that mean a Mesa driver whatever the vendor says.
constexpr std::array<TextHardware, 2> kMesaRendererPrefixes { {
    { "Mesa DRI nv", Hardware::Nvidia },
    { "Mesa DRI Intel(R)", Hardware::Intel },
} };

// Compared as whole texts, so a vendor that merely begins with one of these does not match.
constexpr std::array<std::string_view, 7> kMesaVendors {
    "Mesa", "Mesa Project", "Mesa/X.org", "X.Org", "Collabora Ltd", "Red Hat", "VMware, Inc.",
};

// The hardware under a Mesa driver: first by how the renderer text begins, then by what it
// contains.
constexpr std::array<TextHardware, 7> kMesaHardwarePrefixes { {
    { "ATI ", Hardware::ATI },
    { "AMD ", Hardware::ATI },
    { "i915 ", Hardware::Intel },
    { "NV", Hardware::Nvidia },
    { "Mali-", Hardware::Arm },
    { "zink ", Hardware::Translation },
    { "virgl", Hardware::Translation },
} };

// Tried only when no prefix matched: a renderer beginning with "zink " that also mentions llvmpipe
// is a translation layer, not software.
constexpr std::array<TextHardware, 4> kMesaHardwareSubstrings { {
    { "Panfrost", Hardware::Arm },
    { "llvmpipe", Hardware::Software },
    { "softpipe", Hardware::Software },
    { "SVGA3D", Hardware::Translation },
} };

Hardware MesaHardware(std::string_view vendor, std::string_view renderer)
{
    // The vendor alone settles this case, which arises when GL_ClassifyDriver found " Mesa " in
    // the version text.
    if (vendor == "Intel")
        return Hardware::Intel;
    for (const TextHardware& prefix : kMesaHardwarePrefixes) {
        if (renderer.starts_with(prefix.text))
            return prefix.hardware;
    }
    for (const TextHardware& part : kMesaHardwareSubstrings) {
        if (renderer.find(part.text) != std::string_view::npos)
            return part.hardware;
    }
    return Hardware::Unknown;
}

bool IsMesaVendor(std::string_view vendor)
{
    for (std::string_view name : kMesaVendors) {
        if (vendor == name)
            return true;
    }
    return false;
}

template <size_t N>
std::string NameOf(const std::array<const char*, N>& names, int32_t value)
{
    // The range is checked while the value is still signed, so a negative one is caught before the
    // cast to size_t.
    if (value < 0 || value >= static_cast<int32_t>(N))
        return "OutOfRange";
    return names[static_cast<size_t>(value)];
}

} // namespace

GLDriverClasses GL_ClassifyDriver(std::string_view vendor, std::string_view renderer, std::string_view version)
{
    const auto& table = VendorTable();
    // An exact vendor match ends the search, and neither renderer nor version is looked at.
    if (auto row = table.find(vendor); row != table.end())
        return row->second;
    // This vendor is not in the table because the renderer has to tell a software rasterizer from
    // Intel hardware.
    if (vendor == "Intel Corporation") {
        if (renderer.starts_with("SWR "))
            return { Driver::Unknown, Hardware::Software };
        return { Driver::Mesa, Hardware::Intel };
    }
    if (vendor == "Microsoft Corporation" && renderer.starts_with("DRD12 "))
        return { Driver::Mesa, Hardware::Translation };
    for (const TextHardware& prefix : kMesaRendererPrefixes) {
        if (renderer.starts_with(prefix.text))
            return { Driver::Mesa, prefix.hardware };
    }
    // The spaces make " Mesa " a word inside the version, as in "4.6 (Core Profile) Mesa 23.1.0",
    // so a Mesa driver is found even under an unlisted vendor.
    if (IsMesaVendor(vendor) || version.find(" Mesa ") != std::string_view::npos)
        return { Driver::Mesa, MesaHardware(vendor, renderer) };
    // Must follow the Mesa test: the same vendor with " Mesa " in its version has already returned
    // as a Mesa driver, so what is left is Intel's own.
    if (vendor == "Intel")
        return { Driver::Intel, Hardware::Intel };
    return {};
}

void GL_DetectVendors()
{
    const glconfig_t& config = GLimp_Config();
    glconfig2_t& config2 = GLimp_Config2();
    GLDriverClasses classes = GL_ClassifyDriver(config.vendorText, config.rendererText, config.versionText);
    // GLimp_SetDriverTypes later reads the hardware vendor stored here to choose the older
    // hardware type.
    config2.driverVendor = classes.driver;
    config2.hardwareVendor = classes.hardware;
    Log::DefaultLogger().Debug("Detected OpenGL hardware vendor: %s", GL_HardwareVendorName(classes.hardware));
    Log::DefaultLogger().Debug("Detected OpenGL driver vendor: %s", GL_DriverVendorName(classes.driver));
}

std::string GL_DriverVendorName(GLDriverVendor vendor)
{
    // Indexed by the enum value, so a new vendor needs its name at the matching position; a value
    // past the end gives "OutOfRange".
    static const std::array<const char*, 5> names { "Unknown", "AMD/ATI", "Intel", "Mesa", "Nvidia" };
    return NameOf(names, static_cast<int32_t>(vendor));
}

std::string GL_HardwareVendorName(GLHardwareVendor vendor)
{
    // The order differs from the driver names above, since each list follows its own enum: index 3
    // is Arm here and Mesa there.
    static const std::array<const char*, 8> names {
        "Unknown", "Software rasterizer", "API Translator", "Arm", "AMD/ATI", "Broadcom", "Intel", "Nvidia",
    };
    return NameOf(names, static_cast<int32_t>(vendor));
}
