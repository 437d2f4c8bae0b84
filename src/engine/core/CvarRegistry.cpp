#include "engine/core/CvarRegistry.h"

#include <cctype>
#include <map>

namespace Cvar {

namespace {

std::string Lowered(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// Function-local so that statics of other translation units may register before main.
std::map<std::string, std::string>& Values()
{
    static std::map<std::string, std::string> values;
    return values;
}

} // namespace

std::string GetValue(std::string_view name)
{
    auto it = Values().find(Lowered(name));
    return it == Values().end() ? std::string() : it->second;
}

void SetValue(std::string_view name, std::string value)
{
    Values()[Lowered(name)] = std::move(value);
}

} // namespace Cvar
