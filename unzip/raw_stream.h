// One decoder run on a raw stream outside the entry driver, for tests, fuzz targets and
// benchmarks: the stream is a whole file, the engine is set up as the driver sets it for an
// entry (BeginStream, a zeroed window), and everything is released when the run ends.
//
//   {
//     unzip::RawStream run(path, platform::File::Discard(), {compressedSize});
//     status = unzip::DecodeDeflateStream();
//     crc = ~unzip::Engine.Crc;   // the engine's fields stay readable until the next stream
//   }
// EndOfStream collects those fields, so that two runs can be compared.
#pragma once

#include "platform/file.h"
#include "unzip/engine.h"

namespace unzip {

// Where a run left the engine: everything a caller can observe of it besides the output.
struct StreamEnd {
  DecodeStatus status = StatusOk;
  uint32_t crc = 0;  // the finished CRC-32 of the output (register complemented)
  int32_t bytesRead = 0;
  bool endOfInput = false;
  int inputPos = 0;
  int32_t inputLast = 0;
  uint32_t bitBuffer = 0;
  unsigned bitCount = 0;
  uint16_t windowPos = 0;
  bool operator==(const StreamEnd& o) const;
  bool operator!=(const StreamEnd& o) const { return !(*this == o); }
};

// The engine's state now, with `status` as the result of the run that led to it.
StreamEnd EndOfStream(DecodeStatus status);

class RawStream {
 public:
  // Opens `inputPath` as InputFile (its first byte is the stream's), takes `output` as
  // OutputFile, gives the engine a window of its own and starts the stream with `start`.
  RawStream(const char* inputPath, platform::File output, const StreamStart& start);
  // Closes both files and releases the window.
  ~RawStream();
  RawStream(const RawStream&) = delete;
  RawStream& operator=(const RawStream&) = delete;

 private:
  StreamWindow window_;
};

}  // namespace unzip
