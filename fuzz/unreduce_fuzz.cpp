// Fuzz target of the reduce decoder. Input: three control bytes, then the compressed data.
// Control byte 0: bits 0-1 the factor (method 2 to 5), bits 2-3 the top bits of the output
// size, bit 4 declares half the data as compressed size (the input limit comes early).
// Bytes 1-2: the low 16 bits of the output size (up to 256 KB, past the 16 KB ring).
#include <cstddef>
#include <cstdint>

#include "fuzz/legacy_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 200000) return 0;
  const int method = 2 + (data[0] & 3);
  const int32_t outputSize = int32_t(data[1] | data[2] << 8 | (data[0] >> 2 & 3) << 16);
  const bool half = data[0] & 16;
  data += 3;
  size -= 3;
  const int32_t declared = half ? int32_t(size / 2) : int32_t(size);
  fuzzinput::RunOnEngine(data, size, declared, outputSize,
                         [method] { return unzip::DecodeReduceStream(method); });
  return 0;
}
