// Placeholder until the decoder lands.
#include "unzip/engine.h"

namespace unzip {
DecodeStatus DecodeShrinkStream() { return StatusUnsupported; }
}  // namespace unzip
