// The decompression engine's one shared record (EngineState), its result codes (DecodeStatus)
// and the input, bit-reading and output primitives every decoder uses.
//
// The process has exactly one EngineState, `Engine`. The entry driver (extract_entry.cpp)
// fills its per-entry fields, opens the files and runs one decoder; decoders pull compressed
// data through ReadInputByte / NeedBits / DropBits, collect output in Window and hand it to
// FlushWindow. Decoders never touch files themselves.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/messages.h"

namespace unzip {

enum DecodeStatus : int {
  StatusBusy = -1,
  StatusOk = 0,
  StatusBadCrc = 1,
  StatusWriteFailed = 2,
  StatusReadFailed = 3,
  StatusBadData = 4,
  StatusAborted = 5,
  StatusUnsupported = 6,
  StatusEncrypted = 7,
};

constexpr int InputBufferSize = 2048;
constexpr unsigned WindowSize = 32768;

// Sizes of entries whose local header says "sizes follow the data" (flag bit 3, method not 0,
// compressed size 0).
constexpr int32_t UnknownSize = 2147483547;

struct EngineState {
  platform::File InputFile;
  platform::File OutputFile;
  uint8_t InputBuffer[InputBufferSize];
  int16_t InputPos = 0;
  int32_t InputLast = -1;
  uint32_t BitBuffer = 0;
  uint8_t BitCount = 0;
  uint8_t* Window = nullptr;  // WindowSize bytes, zeroed per entry by the driver
  uint16_t WindowPos = 0;     // write index into Window, 0..32768
  int32_t CompressedSize = 0;
  int32_t UncompressedSize = 0;
  int32_t BytesRead = 0;
  uint16_t EntryFlags = 0;
  uint32_t Crc = 0xFFFFFFFFu;
  bool AbortFlag = false;
  bool EndOfInput = false;
  platform::WindowHandle NotifyWindow = nullptr;
  int16_t NotifyCommand = 0;
  int16_t LastPercent = 0;
  bool Busy = false;
  uint32_t LastPumpTime = 0;
  // Bytes past CompressedSize + 2 that RefillInput may still load: the driver raises it while
  // it reads a data descriptor, so the descriptor never comes from a stale buffer.
  int32_t DescriptorAllowance = 0;
  // The entry's declared uncompressed size, or -1 when none is known: FlushWindow refuses to
  // write past it and sets OutputOverrun, which the driver reports as bad data.
  int64_t OutputLimit = -1;
  int64_t OutputCount = 0;
  bool OutputOverrun = false;
};

extern EngineState Engine;

// BitMask[k] = 2^k - 1, k = 0..16.
extern const uint16_t BitMask[17];

// Reloads InputBuffer (2048 bytes), pumping messages and reporting progress first; at the end
// of the entry's data or of the file it sets EndOfInput and serves the old contents again.
void RefillInput();

inline uint8_t ReadInputByte() {
  EngineState& e = Engine;
  if (e.InputPos > e.InputLast) RefillInput();
  return e.InputBuffer[e.InputPos++];
}

// Makes BitBuffer hold at least n bits (n <= 25), a whole byte at a time.
inline void NeedBits(unsigned n) {
  EngineState& e = Engine;
  while (e.BitCount < n) {
    e.BitBuffer |= uint32_t(ReadInputByte()) << e.BitCount;
    e.BitCount = uint8_t(e.BitCount + 8);
  }
}

inline void DropBits(unsigned n) {
  Engine.BitBuffer >>= n;
  Engine.BitCount = uint8_t(Engine.BitCount - n);
}

// Empties the input buffer and the bit reader, so the next bits come from the file's current
// position. Every decoder calls this when it starts.
inline void ResetInput() {
  Engine.InputPos = 0;
  Engine.InputLast = -1;
  Engine.BitBuffer = 0;
  Engine.BitCount = 0;
}

// Writes Window[0..n) to the output and runs it through Crc; true when the write took all n.
// False, writing nothing, when the bytes would go past OutputLimit (OutputOverrun set).
bool FlushWindow(uint32_t n);
void UpdateCrc(const uint8_t* bytes, uint32_t count);
void PumpMessages();
void UpdateProgress();

// The decoders, one per method family; each returns its DecodeStatus to the driver.
DecodeStatus DecodeDeflateStream();            // method 8  (inflate.cpp)
DecodeStatus DecodeImplodeStream();            // method 6  (explode.cpp)
DecodeStatus DecodeShrinkStream();             // method 1  (unshrink.cpp)
DecodeStatus DecodeReduceStream(int method);   // methods 2-5 (unreduce.cpp)

}  // namespace unzip
