#include "engine/audio/Audio.h"

namespace Audio {

void Shutdown() { }

} // namespace Audio
