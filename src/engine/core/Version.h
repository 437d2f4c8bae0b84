#pragma once

namespace Version {

inline constexpr const char* kProductName = "Tallowmere";
inline constexpr const char* kEngineName = "Vexmor";
inline constexpr const char* kVersion = "0.54.1";
inline constexpr const char* kShortBanner = "Tallowmere 0.54.1";
// Fixed build date so the banner is reproducible across builds.
inline constexpr const char* kBuildDate = "Oct 15 2024";
inline constexpr const char* kPlatform = "Linux amd64";

} // namespace Version
