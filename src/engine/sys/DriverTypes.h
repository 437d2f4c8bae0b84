#pragma once

// The older driver and hardware types of glconfig_t ("graphics driver class" and "graphics
// hardware class"), set after the driver classes, with the player's forcing settings.
void GLimp_SetDriverTypes();

// "Detected" or "User has forced" with the type's name.
void GLimp_PrintDriverClass(bool forced);
void GLimp_PrintHardwareClass(bool forced);
