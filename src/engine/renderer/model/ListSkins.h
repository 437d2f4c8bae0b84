#pragma once

// "listSkins": every skin from handle 0 with its surfaces and their shaders.
void R_ListSkinsCmd();
