// Shared by the unshrink and unreduce fuzz targets: puts the fuzzer's bytes in a file as an
// entry's compressed data and sets the engine up the way the entry driver does (RawStream), with
// the output discarded, so a decoder can run straight on it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "unzip/engine.h"
#include "unzip/raw_stream.h"

namespace fuzzinput {

// Runs `decode` on `data` with the given sizes; returns its status.
template <typename Decode>
unzip::DecodeStatus RunOnEngine(const uint8_t* data, size_t size, int32_t compressedSize,
                                int32_t uncompressedSize, Decode decode) {
  static const std::string path = "/dev/shm/korv_fuzz_" + std::to_string(getpid()) + ".bin";
  {
    platform::File in = platform::File::Create(path.c_str());
    if (size > 0 && in.Write(data, size) != int64_t(size)) return unzip::StatusWriteFailed;
  }
  unzip::RawStream run(path.c_str(), platform::File::Discard(),
                       {compressedSize, uncompressedSize});
  return decode();
}

}  // namespace fuzzinput
