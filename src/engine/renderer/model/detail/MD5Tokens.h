#pragma once

#include <cstdint>

// The token rules that MD5 meshes and animations share.

namespace Renderer::detail {

// Base-10; text that is not a number reads as 0.
[[nodiscard]] int MD5Int(const char* token);
// Read in double precision and narrowed; text that is not a number, and values that are not
// finite as floats (which would poison bounds and the scale into the unit cube), read as 0.
[[nodiscard]] float MD5Float(const char* token);

// The next token, on the same line unless lineBreaks; when it is not the expected one (ASCII
// case ignored) warns "<prefix>: expected '<expected>' found '<token>' in model '<name>'".
[[nodiscard]] bool MD5Expect(const char** text, bool lineBreaks, const char* expected, const char* prefix, const char* name);

// w for a unit quaternion of vector part (x, y, z): 0 when that part is longer than 1.
[[nodiscard]] float MD5QuatW(float x, float y, float z);


// A zeroed hunk array; counts whose size does not fit the hunk's int drop as a failed
// allocation instead of wrapping.
[[nodiscard]] void* MD5HunkArray(int64_t count, int64_t elementSize);

template <typename T>
[[nodiscard]] T* MD5HunkArray(int64_t count)
{
    return static_cast<T*>(MD5HunkArray(count, static_cast<int64_t>(sizeof(T))));
}

} // namespace Renderer::detail
