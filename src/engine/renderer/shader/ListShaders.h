#pragma once

// "listShaders" [pattern [any]]: one line per stage of every shader whose name matches the
// pattern (letter case ignored), by handle, or by sort position with a second argument; the
// totals count every shader.
void R_ShaderList_f();
