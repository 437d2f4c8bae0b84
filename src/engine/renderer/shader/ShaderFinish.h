#pragma once

struct shader_t;

// Turns the parsed work record into a permanent shader: compacts the enabled stages, works
// out the sort value, makes it permanent and resolves its "when" alternatives. Returns the
// default shader when the table is full.
[[nodiscard]] shader_t* FinishShader();
