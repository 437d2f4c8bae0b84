#pragma once

// Reads "(", count numbers and ")" from the current line into v; false, after a warning
// naming the work shader, when a parenthesis or a number is missing.
[[nodiscard]] bool ParseVector(const char** text, int count, float* v);
