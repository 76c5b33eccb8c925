// The engine's shared machinery: the one EngineState, BitMask, the input refill, the output
// flush with its running CRC-32, the message pump and the progress/abort poll.
#include "unzip/engine.h"

#include <cstdint>

#include "unzip/crc32.h"

namespace unzip {

EngineState Engine;

const uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                              0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                              0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

void RefillInput() {
  EngineState& e = Engine;
  // Sizes from a hostile header can sit near the 32-bit limit: compare in 64 bits.
  if (int64_t(e.BytesRead) > int64_t(e.CompressedSize) + 2 + e.DescriptorAllowance) {
    e.EndOfInput = true;  // the entry's data is in already: serve the old buffer again
    e.InputLast = InputBufferSize - 1;
    e.InputPos = 0;
    return;
  }
  PumpMessages();
  UpdateProgress();
  int64_t count = e.InputFile.Read(e.InputBuffer, InputBufferSize);
  if (count <= 0) {
    e.EndOfInput = true;
    count = InputBufferSize;
  }
  const int64_t total = int64_t(e.BytesRead) + count;
  e.BytesRead = total > INT32_MAX ? INT32_MAX : int32_t(total);
  e.InputLast = int32_t(count - 1);
  e.InputPos = 0;
}

void UpdateCrc(const uint8_t* bytes, uint32_t count) {
  Engine.Crc = Crc32Update(Engine.Crc, bytes, count);
}

bool FlushWindow(uint32_t n) {
  EngineState& e = Engine;
  if (n > WindowSize || (n > 0 && !e.Window)) return false;
  if (n == 0) return true;
  if (e.OutputLimit >= 0 && e.OutputCount + n > e.OutputLimit) {
    e.OutputOverrun = true;
    return false;
  }
  e.OutputCount += n;
  const bool written = e.OutputFile.Write(e.Window, n) == int64_t(n);
  UpdateCrc(e.Window, n);
  return written;
}

void PumpMessages() {
  Engine.LastPumpTime = platform::TickCount();
  platform::PumpThreadMessages(Engine.NotifyWindow);
}

void UpdateProgress() {
  EngineState& e = Engine;
  if (e.CompressedSize == 0) return;
  int64_t percent;
  if (e.BytesRead <= 1000000)
    percent = int64_t(e.BytesRead) * 100 / e.CompressedSize;  // exact as 32-bit math here
  else
    percent = int64_t(double(e.BytesRead) * 100.0 / double(e.CompressedSize));
  if (percent > 100) percent = 100;
  if (percent < INT16_MIN) percent = INT16_MIN;
  if (int16_t(percent) == e.LastPercent) return;
  e.LastPercent = int16_t(percent);
  if (e.NotifyWindow) {
    int16_t answer = e.LastPercent;
    platform::SendProgress(e.NotifyWindow, e.NotifyCommand, &answer);
    e.AbortFlag = answer == int16_t(0xFFFF);
  } else if (e.NotifyCommand != 0) {
    e.AbortFlag = platform::KeyIsDown(e.NotifyCommand);
  }
}

}  // namespace unzip
