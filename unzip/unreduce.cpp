// Placeholder until the decoder lands.
#include "unzip/engine.h"

namespace unzip {
DecodeStatus DecodeReduceStream(int) { return StatusUnsupported; }
}  // namespace unzip
