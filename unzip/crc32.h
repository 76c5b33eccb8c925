// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320) over the raw register: callers
// start it at 0xFFFFFFFF and complement it at the end themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unzip {

// The standard 256-entry table: CrcTable[b] is the register after shifting byte b through a
// zero register (CrcTable[1] = 0x77073096, CrcTable[255] = 0x2D02EF8D).
extern const uint32_t* const CrcTable;

// Runs `count` bytes through the register `crc` and returns the new register.
// Uses carry-less multiplication where the processor has it, else the tables.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count);

// The table-only path (slice-by-16), the fallback of Crc32Update; same results.
uint32_t Crc32UpdateSliced(uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace unzip
