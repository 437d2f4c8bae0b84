#pragma once

struct VBO_t;
struct IBO_t;

namespace Renderer::detail {

// A zeroed hunk record with the name, appended to its list.
VBO_t* NewVBORecord(const char* name);
IBO_t* NewIBORecord(const char* name);

} // namespace Renderer::detail
