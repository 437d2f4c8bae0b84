#pragma once

// Gives every counted work stage its back-end draw function, its material-system callbacks
// and its pass flags by stage type, then compacts the work stages.
void R_SetStageRenderers();
