// Fuzz target of the shrink decoder. Input: one control byte, then the compressed data.
// Control bit 0 set: the entry declares more compressed bytes than the data holds, so the
// input runs out before the bit budget does.
#include <cstddef>
#include <cstdint>

#include "fuzz/legacy_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  const int32_t declared = (control & 1) ? int32_t(size * 2 + 100) : int32_t(size);
  fuzzinput::RunOnEngine(data, size, declared, 0, [] { return unzip::DecodeShrinkStream(); });
  return 0;
}
