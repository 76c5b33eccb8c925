// RawStream: the engine set up for one stream read straight from a file, released at the end;
// EndOfStream: what the run left behind.
#include "unzip/raw_stream.h"

#include <utility>

namespace unzip {

bool StreamEnd::operator==(const StreamEnd& o) const {
  return status == o.status && crc == o.crc && bytesRead == o.bytesRead &&
         endOfInput == o.endOfInput && inputPos == o.inputPos && inputLast == o.inputLast &&
         bitBuffer == o.bitBuffer && bitCount == o.bitCount && windowPos == o.windowPos;
}

StreamEnd EndOfStream(DecodeStatus status) {
  const EngineState& e = Engine;
  StreamEnd r;
  r.status = status;
  r.crc = ~e.Crc;
  r.bytesRead = e.BytesRead;
  r.endOfInput = e.EndOfInput;
  r.inputPos = e.InputPos;
  r.inputLast = e.InputLast;
  r.bitBuffer = e.BitBuffer;
  r.bitCount = e.BitCount;
  r.windowPos = e.WindowPos;
  return r;
}

RawStream::RawStream(const char* inputPath, platform::File output, const StreamStart& start) {
  Engine.InputFile = platform::File::OpenRead(inputPath);
  Engine.OutputFile = std::move(output);
  BeginStream(start);
}

RawStream::~RawStream() {
  Engine.InputFile.Close();
  Engine.OutputFile.Close();
}

}  // namespace unzip
