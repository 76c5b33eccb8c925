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

// The ways through Crc32Update, slowest first: slice-by-16 tables; 128-bit folding (PCLMULQDQ,
// buffers of 256 bytes and more); 512-bit folding (AVX-512 with VPCLMULQDQ, 1 KB and more).
enum class CrcPath { Tables, Fold128, Fold512 };
constexpr CrcPath AllCrcPaths[] = {CrcPath::Tables, CrcPath::Fold128, CrcPath::Fold512};

const char* CrcPathName(CrcPath path);  // "tables", "fold128", "fold512"

// True when this build and processor can take `path` (the tables always can).
bool CrcPathSupported(CrcPath path);

// The path Crc32Update takes for a buffer of `count` bytes on this processor.
CrcPath CrcPathFor(size_t count);

// Runs the bytes through `path` alone, for tests and benchmarks: a folding path takes any
// buffer it can fold (64 bytes and more for Fold128, 256 for Fold512) and leaves shorter ones to
// the tables. `path` must be supported. Same results as Crc32Update.
uint32_t Crc32UpdateOn(CrcPath path, uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace unzip
