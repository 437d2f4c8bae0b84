#pragma once

struct md5Model_t;

// The text side of an MD5 mesh load, without GL or the shader table: the version row, then
// the joints and meshes into md5 (zeroed), with every vertex's bind pose, tangent frame and
// the bounds, positions divided into the unit cube. Warnings return false; the faults that
// abandon the game drop.

// Reads the version row; false (warned) unless it is the one version known.
[[nodiscard]] bool R_ParseMD5Version(const char** text, const char* name);
// Everything after the version row.
[[nodiscard]] bool R_ParseMD5(md5Model_t& md5, const char** text, const char* name);
