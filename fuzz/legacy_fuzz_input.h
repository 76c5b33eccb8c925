// Shared by the unshrink and unreduce fuzz targets: puts the fuzzer's bytes in a file as an
// entry's compressed data and sets the engine up the way the entry driver does, with the
// output going to /dev/null, so a decoder can run straight on it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "unzip/engine.h"

namespace fuzzinput {

// Runs `decode` on `data` with the given sizes; returns its status.
template <typename Decode>
unzip::DecodeStatus RunOnEngine(const uint8_t* data, size_t size, int32_t compressedSize,
                                int32_t uncompressedSize, Decode decode) {
  static const std::string path = "/dev/shm/korv_fuzz_" + std::to_string(getpid()) + ".bin";
  static uint8_t window[unzip::WindowSize];
  {
    platform::File in = platform::File::Create(path.c_str());
    if (size > 0 && in.Write(data, size) != int64_t(size)) return unzip::StatusWriteFailed;
  }
  unzip::EngineState& e = unzip::Engine;
  e.InputFile = platform::File::OpenRead(path.c_str());
  e.OutputFile = platform::File::Create("/dev/null");
  std::memset(window, 0, sizeof window);
  e.Window = window;
  e.CompressedSize = compressedSize;
  e.UncompressedSize = uncompressedSize;
  e.BytesRead = 0;
  e.EndOfInput = false;
  e.AbortFlag = false;
  e.NotifyWindow = nullptr;
  e.NotifyCommand = 0;
  e.Crc = 0xFFFFFFFFu;
  const unzip::DecodeStatus status = decode();
  e.InputFile.Close();
  e.OutputFile.Close();
  e.Window = nullptr;
  return status;
}

}  // namespace fuzzinput
