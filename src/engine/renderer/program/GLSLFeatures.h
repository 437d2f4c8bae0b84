#pragma once

// Decides which optional lighting and post-processing features the GLSL programs use, from
// the settings and what the driver can do, and writes the decision into the feature flags of
// GLimp_Config2(). Runs at every start of the GLSL programs, before the headers are built.
void GLSL_InitFeatureFlags();
