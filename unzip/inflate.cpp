// Placeholder until the decoder lands.
#include "unzip/engine.h"

namespace unzip {
DecodeStatus DecodeDeflateStream() { return StatusUnsupported; }
}  // namespace unzip
