#include "engine/renderer/shader/NameHash.h"

int R_NameHash(std::string_view name, int tableSize)
{
    uint32_t hash = Renderer::detail::NameHashSum(name.substr(0, name.find('.')));
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    return static_cast<int>(hash & static_cast<uint32_t>(tableSize - 1));
}

int R_NameHash(const char* name, int tableSize)
{
    return R_NameHash(std::string_view(name), tableSize);
}
