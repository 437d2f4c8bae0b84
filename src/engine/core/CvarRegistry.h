#pragma once

#include <string>
#include <string_view>

// The console variable registry. Names compare ignoring ASCII case.
namespace Cvar {

// The value of a cvar, or the empty text when none of that name exists.
[[nodiscard]] std::string GetValue(std::string_view name);

// Sets a cvar's value, creating a user-created record when none exists.
void SetValue(std::string_view name, std::string value);

} // namespace Cvar
