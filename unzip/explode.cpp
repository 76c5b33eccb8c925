// Placeholder until the decoder lands.
#include "unzip/engine.h"

namespace unzip {
DecodeStatus DecodeImplodeStream() { return StatusUnsupported; }
}  // namespace unzip
