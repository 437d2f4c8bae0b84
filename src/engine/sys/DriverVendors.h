#pragma once

#include <string>
#include <string_view>

#include "engine/sys/GLimp.h"

struct GLDriverClasses {
    GLDriverVendor driver = GLDriverVendor::Unknown;
    GLHardwareVendor hardware = GLHardwareVendor::Unknown;

    friend bool operator==(const GLDriverClasses&, const GLDriverClasses&) = default;
};

// Which driver runs on which hardware, told from the GL_VENDOR, GL_RENDERER and GL_VERSION
// texts; texts none of the known drivers give leave both classes Unknown.
[[nodiscard]] GLDriverClasses GL_ClassifyDriver(std::string_view vendor, std::string_view renderer, std::string_view version);

// Classifies the texts of the current context into glconfig2_t and logs the classes.
void GL_DetectVendors();

// "OutOfRange" for a value past the table.
[[nodiscard]] std::string GL_DriverVendorName(GLDriverVendor vendor);
[[nodiscard]] std::string GL_HardwareVendorName(GLHardwareVendor vendor);
