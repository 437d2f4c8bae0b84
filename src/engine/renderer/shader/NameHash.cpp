#include "engine/renderer/shader/NameHash.h"

#include <cstdint>

int R_NameHash(const char* name, int tableSize)
{
    uint32_t hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        char letter = name[i];
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
        if (letter == '\\')
            letter = '/';
        // Bytes above 127 count as negative, as a signed char would.
        hash += static_cast<uint32_t>(static_cast<int8_t>(letter) * (i + 119));
    }
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    return static_cast<int>(hash & static_cast<uint32_t>(tableSize - 1));
}
