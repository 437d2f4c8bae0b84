#pragma once

// The console command "shaderexp": parses its arguments as one expression and prints the
// operation count and the value.
void R_ShaderExpCmd();
