/*
 * Checks how the GL vendor, renderer and version texts become a driver class and a hardware class.
 * A table of texts goes straight into GL_ClassifyDriver with no fake driver, and the two name
 * functions are walked value by value past the end of their tables. GL_DetectVendors runs over a
 * FakeGLDriver whose texts must be applied first; the classes are then read back from
 * GLimp_Config2 and the log lines from a CvarCapture. The log level is shared with other tests, so
 * the detection test puts it back.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/sys/DriverVendors.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

using Driver = GLDriverVendor;
using Hardware = GLHardwareVendor;

// The two classes are separate answers: the RX 6600 is ATI hardware under both drivers, while the
// driver class turns from Mesa to ATI once the version text no longer names Mesa. Renderers that
// wrap the name of another GPU, such as zink or DRD12 around a GeForce, must count as Translation
// and not as Nvidia, so the wrapper has to win over the chip it names.
TEST(DriverVendors, TextsGiveTheDriverAndHardwareClasses)
{
    struct Row {
        const char* vendor;
        const char* renderer;
        const char* version;
        Driver driver;
        Hardware hardware;
    };
    // The vendor text alone does not decide. Intel with a Mesa version is the Mesa driver and
    // Intel with a Build version is Intel's, and under an unknown vendor, as in the "Some vendor"
    // rows, the renderer still gives the hardware.
    const Row rows[] = {
        { "AMD", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
            "4.6 (Core Profile) Mesa 22.3.6", Driver::Mesa, Hardware::ATI },
        { "AMD", "AMD Radeon RX 6600 (radeonsi, navi23)", "3.1 Mesa 22.3.6", Driver::Mesa, Hardware::ATI },
        { "ATI Technologies Inc.", "AMD Radeon RX 6600", "4.6.14761 Compatibility Profile Context", Driver::ATI,
            Hardware::ATI },
        { "NVIDIA Corporation", "NVIDIA GeForce GT 710/PCIe/SSE2", "4.6.0 NVIDIA 470.223.02", Driver::Nvidia,
            Hardware::Nvidia },
        { "nouveau", "NV106", "4.3 (Core Profile) Mesa 22.3.6", Driver::Mesa, Hardware::Nvidia },
        { "Broadcom", "VC4 V3D 2.1", "2.1 Mesa 22.3.6", Driver::Mesa, Hardware::Broadcom },
        { "Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", Driver::Mesa,
            Hardware::Software },
        { "Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", Driver::Mesa,
            Hardware::Software },
        { "Mesa", "softpipe", "3.3 (Core Profile) Mesa 22.3.6", Driver::Mesa, Hardware::Software },
        { "Mesa", "zink (NVIDIA GeForce GTX 1650)", "4.6 (Core Profile) Mesa 23.0.0", Driver::Mesa,
            Hardware::Translation },
        { "Collabora Ltd", "Mali-G52 (Panfrost)", "3.1 Mesa 22.3.6", Driver::Mesa, Hardware::Arm },
        { "VMware, Inc.", "SVGA3D; build: RELEASE; LLVM;", "4.1 (Core Profile) Mesa 22.3.6", Driver::Mesa,
            Hardware::Translation },
        { "X.Org", "AMD Radeon HD 6450 (caicos, LLVM 15.0.6)", "3.3 (Core Profile) Mesa 22.3.6", Driver::Mesa,
            Hardware::ATI },
        { "Mesa", "Some new chip", "4.5 (Core Profile) Mesa 22.3.6", Driver::Mesa, Hardware::Unknown },
        { "Some vendor", "Mesa DRI nv50", "3.3 Mesa 10.0", Driver::Mesa, Hardware::Nvidia },
        { "Some vendor", "Mesa DRI Intel(R) 965GM", "2.1 Mesa 10.0", Driver::Mesa, Hardware::Intel },
        { "Some vendor", "ATI Radeon 9600", "2.1 Mesa 10.0", Driver::Mesa, Hardware::ATI },
        { "Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Core Profile) Mesa 23.1.0", Driver::Mesa,
            Hardware::Intel },
        { "Intel", "Intel(R) UHD Graphics 620", "4.6.0 - Build 31.0.101.2111", Driver::Intel, Hardware::Intel },
        { "Intel Corporation", "SWR (LLVM 6.0, 256 bits)", "3.3 (Core Profile) Mesa 18.0", Driver::Unknown,
            Hardware::Software },
        { "Intel Corporation", "Mesa Intel(R) HD Graphics 4000", "4.2 Mesa 22.3.6", Driver::Mesa, Hardware::Intel },
        { "Microsoft Corporation", "DRD12 (NVIDIA GeForce GTX 1650)", "4.2 (Core Profile) Mesa 22.3.6",
            Driver::Mesa, Hardware::Translation },
        { "Imagination Technologies", "PowerVR Rogue GE8320", "OpenGL ES 3.2 build 1.13", Driver::Unknown,
            Hardware::Unknown },
    };
    for (const Row& row : rows) {
        // Names the row in a failure, since all rows share the two checks below.
        SCOPED_TRACE(std::string(row.vendor) + " / " + row.renderer + " / " + row.version);
        GLDriverClasses classes = GL_ClassifyDriver(row.vendor, row.renderer, row.version);
        EXPECT_EQ(classes.driver, row.driver);
        EXPECT_EQ(classes.hardware, row.hardware);
    }
}

TEST(DriverVendors, EveryClassHasItsNameAndValuesPastTheTableAreOutOfRange)
{
    // The index is the enum value, so this order pins the order of the enum: 4 must read Nvidia
    // and 5, one past the last class, OutOfRange. A class added in the middle shifts the names and
    // fails here.
    const char* drivers[] = { "Unknown", "AMD/ATI", "Intel", "Mesa", "Nvidia", "OutOfRange" };
    for (int value = 0; value < 6; ++value)
        EXPECT_EQ(GL_DriverVendorName(static_cast<Driver>(value)), drivers[value]) << value;
    const char* hardware[] = { "Unknown", "Software rasterizer", "API Translator", "Arm", "AMD/ATI", "Broadcom",
        "Intel", "Nvidia", "OutOfRange" };
    for (int value = 0; value < 9; ++value)
        EXPECT_EQ(GL_HardwareVendorName(static_cast<Hardware>(value)), hardware[value]) << value;
    // 12 lies well past the end and not just on it, and -1 lies below the start, which a check
    // against the upper end alone would miss on a signed value.
    EXPECT_EQ(GL_HardwareVendorName(static_cast<Hardware>(12)), "OutOfRange");
    EXPECT_EQ(GL_DriverVendorName(static_cast<Driver>(-1)), "OutOfRange");
}

TEST(DriverVendors, DetectionWritesTheClassesAndLogsThemAtDebug)
{
    FakeGLDriver fake;
    fake.vendor = "Intel";
    fake.renderer = "Intel(R) UHD Graphics 620";
    fake.version = "4.6.0 - Build 31.0.101.2111";
    // The texts must be in place before GL_DetectVendors reads them from the context.
    fake.ApplyTexts();
    // The class lines are logged at debug level and would not reach the capture at notice.
    Cvar::SetValue("logs.level.default", "debug");
    CvarCapture capture;
    GL_DetectVendors();
    // Put back before the checks, because a failing ASSERT leaves the test at once and would keep
    // debug on for later tests. The last check also needs notice, as it expects a second detection
    // to stay silent.
    Cvar::SetValue("logs.level.default", "notice");
    EXPECT_EQ(GLimp_Config2().driverVendor, Driver::Intel);
    EXPECT_EQ(GLimp_Config2().hardwareVendor, Hardware::Intel);
    std::string text = capture.Text();
    size_t hardware = text.find("Detected OpenGL hardware vendor: Intel\n");
    size_t driver = text.find("Detected OpenGL driver vendor: Intel\n");
    ASSERT_NE(hardware, std::string::npos) << text;
    ASSERT_NE(driver, std::string::npos) << text;
    // The hardware line must come before the driver line.
    EXPECT_LT(hardware, driver);
    EXPECT_NE(text.find("Debug: "), std::string::npos) << text;

    // At the default level nothing shows.
    EXPECT_EQ(CapturedLog([] { GL_DetectVendors(); }).find("Detected"), std::string::npos);
}

} // namespace
