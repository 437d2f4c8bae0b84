#pragma once

// What the client holds for a registered shader, model, skin, animation or visibility test:
// an index into the renderer's table of that kind.
using qhandle_t = int;
