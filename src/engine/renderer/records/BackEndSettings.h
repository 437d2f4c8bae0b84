#pragma once

// The few settings the back end reads. They are copied into the frame record when its list is
// issued, so that a list executing on the render thread never reads a setting the console is
// writing, and all of one list sees the same values.
struct backEndSettings_t {
    bool logFile = false;     // r_logFile: marker comments in the GL command stream
    bool frontBuffer = false; // r_drawBuffer names the front buffer: frames show without a swap
    bool dpBlend = false;     // r_dpBlend: the GT0 alpha test passes from one half
    bool noBind = false;      // r_nobind: every image binds the black texture
};

// The settings as the console has them now; only the thread that runs the console reads them.
[[nodiscard]] backEndSettings_t R_ReadBackEndSettings();

// The settings the back end goes by: the copy of the list the calling thread executes, or,
// outside a list (the start, registration and the calls the main thread makes itself), the
// console's values.
[[nodiscard]] backEndSettings_t R_BackEndSettings();
// Its logFile alone, cheap enough for every uniform set and every marker comment.
[[nodiscard]] bool R_BackEndLogFileOn();
