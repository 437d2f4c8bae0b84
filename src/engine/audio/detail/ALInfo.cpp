/*
 * Turns what OpenAL says about its implementation and devices into a text report, and gives the
 * device names as lists. The list functions and the report share one splitter, so a null and an
 * empty answer both end as no devices. The vendor, version, renderer and extension strings come
 * from the current context, so one has to be current for them to show.
 */
#include "engine/audio/detail/ALObjects.h"

#include <cstring>

namespace Audio {

namespace {

// alcGetString's device lists: names ended by NUL, the list by an empty name.
std::vector<std::string> SplitDeviceList(const ALCchar* list)
{
    std::vector<std::string> names;
    if (!list)
        return names;
    // A, NUL, B, NUL, NUL gives the names A and B: the extra 1 steps over the NUL, and an empty
    // name ends the walk.
    for (const ALCchar* name = list; *name; name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

// OpenAL may answer with no string at all; the line then shows nothing.
std::string Text(const char* text) { return text ? text : ""; }

void AppendDeviceLines(std::string& info, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        info += "   - " + name + "\n";
}

} // namespace

std::vector<std::string> ListDevices() { return SplitDeviceList(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER)); }

std::vector<std::string> ListCaptureDevices()
{
    return SplitDeviceList(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER));
}

std::string GetALInfo(ALCdevice* device, ALCdevice* captureDevice)
{
    std::string info = "OpenAL System Info:\n";
    info += " - Vendor: " + Text(alGetString(AL_VENDOR)) + "\n";
    info += " - Version: " + Text(alGetString(AL_VERSION)) + "\n";
    info += " - Renderer: " + Text(alGetString(AL_RENDERER)) + "\n";
    info += " - AL Extensions: " + Text(alGetString(AL_EXTENSIONS)) + "\n";
    // Asked with a device, ALC_ALL_DEVICES_SPECIFIER gives that device's name; with a null device
    // it gives the whole list. Without a device these two lines are left out.
    if (device) {
        info += " - ALC Extensions: " + Text(alcGetString(device, ALC_EXTENSIONS)) + "\n";
        info += " - Using Device: " + Text(alcGetString(device, ALC_ALL_DEVICES_SPECIFIER)) + "\n";
    }
    if (captureDevice)
        info += " - Using Capture Device: " + Text(alcGetString(captureDevice, ALC_ALL_DEVICES_SPECIFIER)) + "\n";
    info += " - Available Devices: \n";
    AppendDeviceLines(info, ListDevices());
    info += " - Default Device: " + Text(alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER)) + "\n";
    info += " - Available Capture Devices: \n";
    AppendDeviceLines(info, ListCaptureDevices());
    info += " - Default Capture Device: " + Text(alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER)) + "\n";
    return info;
}

} // namespace Audio
