// The entry driver: local header, re-entry guard, output through a temporary file beside the
// target, the method dispatch, the data descriptor and the final CRC and time.
#include "unzip/extract_entry.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "zip/packdefs.h"

namespace unzip {

namespace {

constexpr uint32_t kDescriptorSignature = 0x08074B50;  // "PK\7\8"
constexpr int32_t kDescriptorBytes = 16;  // signature, CRC and both sizes
constexpr uint32_t kBusyTimeoutMs = 30000;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasDrive(const char* p) { return p[0] != '\0' && p[1] == ':'; }

struct LocalHeader {
  uint16_t flags;
  uint16_t method;
  uint32_t dosDateTime;
  uint32_t crc;
  int32_t compressedSize;
  int32_t uncompressedSize;
  uint16_t nameLength;
  uint32_t nameBytesRead;  // of the name, read with the header into InputBuffer
  int64_t dataOffset;
};

// Reads and checks the 30-byte local header at `offset` (through InputBuffer), and in the same
// read up to `nameBytes` bytes of the name that follows it.
bool ReadLocalHeader(int32_t offset, uint32_t nameBytes, LocalHeader& h) {
  EngineState& e = Engine;
  if (!e.InputFile.Seek(offset)) return false;
  const uint32_t room = InputBufferSize - zip::local::Size;
  const int64_t got = e.InputFile.Read(e.InputBuffer, zip::local::Size + std::min(nameBytes, room));
  if (got < zip::local::Size) return false;
  h.nameBytesRead = uint32_t(got - zip::local::Size);
  const uint8_t* b = e.InputBuffer;
  if (!zip::HasSignature(b, zip::local::Sig1, zip::local::Sig2)) return false;
  h.flags = zip::ReadLe16(b + zip::local::Flags);
  h.method = zip::ReadLe16(b + zip::local::Method);
  h.dosDateTime = zip::ReadLe32(b + zip::local::DateTime);
  h.crc = zip::ReadLe32(b + zip::local::Crc);
  h.compressedSize = int32_t(zip::ReadLe32(b + zip::local::CompressedSize));
  h.uncompressedSize = int32_t(zip::ReadLe32(b + zip::local::UncompressedSize));
  h.nameLength = zip::ReadLe16(b + zip::local::NameLength);
  h.dataOffset = int64_t(offset) + zip::local::Size + h.nameLength +
                 zip::ReadLe16(b + zip::local::ExtraLength);
  return true;
}

// The local header agrees with the central directory: the same name bytes and method, and
// without a data descriptor the same CRC-32 and sizes; the data ends by the central limit.
bool MatchesCentral(int32_t offset, const LocalHeader& h, const CentralRecord& c) {
  if (h.method != c.Method || h.nameLength != c.NameLength) return false;
  if (!(h.flags & 8) && (h.crc != c.Crc || uint32_t(h.compressedSize) != c.CompressedSize ||
                         uint32_t(h.uncompressedSize) != c.UncompressedSize))
    return false;
  if (h.dataOffset + int64_t(c.CompressedSize) > c.DataLimit) return false;
  EngineState& e = Engine;
  // The name's first part came with the header; a longer name is read on in pieces.
  uint32_t done = std::min<uint32_t>(c.NameLength, InputBufferSize - zip::local::Size);
  if (h.nameBytesRead < done || std::memcmp(e.InputBuffer + zip::local::Size, c.Name, done) != 0) return false;
  while (done < c.NameLength) {
    const uint32_t n = std::min<uint32_t>(c.NameLength - done, InputBufferSize);
    if (!e.InputFile.Seek(int64_t(offset) + zip::local::Size + done) ||
        e.InputFile.Read(e.InputBuffer, n) != int64_t(n) ||
        std::memcmp(e.InputBuffer, c.Name + done, n) != 0)
      return false;
    done += n;
  }
  return true;
}

// The Busy mark: refused while another extraction runs, unless it has not pumped messages for
// more than 30 seconds (then it is taken to have died by exception).
bool TakeBusyMark() {
  EngineState& e = Engine;
  if (e.Busy) {
    if (e.LastPumpTime == 0) return false;
    int64_t idle = int64_t(platform::TickCount()) - int64_t(e.LastPumpTime);
    if (idle < 0) idle = -idle;
    if (idle <= kBusyTimeoutMs) return false;
    e.Busy = false;
  }
  e.Busy = true;
  return true;
}

// Window lives for one entry; released on every way out, exceptions included.
struct EntryWindow {
  EntryWindow() { Engine.Window = new uint8_t[WindowSize](); }
  ~EntryWindow() {
    delete[] Engine.Window;
    Engine.Window = nullptr;
  }
  EntryWindow(const EntryWindow&) = delete;
  EntryWindow& operator=(const EntryWindow&) = delete;
};

// ---- output paths -------------------------------------------------------------------------

struct OutputPaths {
  char target[MaxPathLength + 1];  // absolute path of the output
  char temp[MaxPathLength + 1];    // temporary file beside it while the entry is decoded
};

bool Append(char* buffer, size_t& length, const char* text) {
  const size_t n = std::strlen(text);
  if (length + n > MaxPathLength) return false;
  std::memcpy(buffer + length, text, n + 1);
  length += n;
  return true;
}

// Copies OutputPath into target, appending a separator for a folder and making a relative path
// absolute (the folder walk changes the current folder before the retry and the final move).
bool BuildTargetPath(const char* outputPath, uint16_t attributes, char* target) {
  if (!outputPath || outputPath[0] == '\0') return false;
  size_t length = 0;
  target[0] = '\0';
  if (!IsSeparator(outputPath[0]) && !HasDrive(outputPath)) {
    char cwd[MaxPathLength + 1];
    if (!platform::GetCurrentFolder(cwd, sizeof cwd) || !Append(target, length, cwd)) return false;
    if (length > 0 && !IsSeparator(target[length - 1]) && !Append(target, length, "\\"))
      return false;
  }
  if (!Append(target, length, outputPath)) return false;
  if ((attributes & DirectoryAttribute) && !IsSeparator(target[length - 1]) &&
      !Append(target, length, "\\"))
    return false;
  return true;
}

// Candidate k of the temporary name in the target's folder (its first folderLength characters):
// "~kzXXXXX.tmp" where it fits, else a shorter name made to fit the 259-character limit.
void MakeTempName(const OutputPaths& p, size_t folderLength, uint32_t seed, uint32_t k,
                  char* temp) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::memcpy(temp, p.target, folderLength);
  char* name = temp + folderLength;
  const size_t room = MaxPathLength - folderLength;
  if (room >= 12) {
    uint32_t v = (seed + k) & 0xFFFFF;
    std::memcpy(name, "~kz00000.tmp", 13);
    for (int i = 7; i >= 3; --i, v >>= 4) name[i] = kDigits[v & 15];
    return;
  }
  // Short room: '~' then base-36 digits of k (with room 1, the name is one character).
  size_t length = room;
  uint32_t v = k;
  if (length == 1) {
    name[0] = k == 0 ? '~' : kDigits[(k - 1) % 36];
  } else {
    name[0] = '~';
    for (size_t i = length - 1; i >= 1; --i, v /= 36) name[i] = kDigits[v % 36];
  }
  name[length] = '\0';
}

enum class OutputResult { Opened, FolderMade, Failed };

// Creates the temporary output beside the target, making missing folders once when the first
// try finds the path missing. Never touches an existing file.
OutputResult CreateOutput(const char* outputPath, uint16_t attributes, OutputPaths& p) {
  if (!BuildTargetPath(outputPath, attributes, p.target)) return OutputResult::Failed;
  const size_t length = std::strlen(p.target);
  if (IsSeparator(p.target[length - 1])) {
    MakeOutputFolders(p.target);
    return OutputResult::FolderMade;
  }
  size_t folderLength = 0;
  for (size_t i = 0; i < length; ++i)
    if (IsSeparator(p.target[i])) folderLength = i + 1;
  const uint32_t seed = platform::TickCount() * 2654435761u;
  bool madeFolders = false;
  for (uint32_t k = 0; k < 64; ++k) {
    MakeTempName(p, folderLength, seed, k, p.temp);
    int error = 0;
    Engine.OutputFile = platform::File::CreateNew(p.temp, &error);
    if (Engine.OutputFile.IsOpen()) return OutputResult::Opened;
    if (error == platform::FileAlreadyExists) continue;
    if (error != platform::PathNotFound || madeFolders) return OutputResult::Failed;
    MakeOutputFolders(p.target);
    madeFolders = true;
    --k;  // the same name once more
  }
  return OutputResult::Failed;
}

// ---- decoding -----------------------------------------------------------------------------

DecodeStatus RunDecoder(unsigned method) {
  switch (method) {
    case 0: return CopyStoredEntry();
    case 1: return DecodeShrinkStream();
    case 2:
    case 3:
    case 4:
    case 5: return DecodeReduceStream(int(method));
    case 6: return DecodeImplodeStream();
    case 8: return DecodeDeflateStream();
    default: return StatusUnsupported;
  }
}

uint32_t Read32Bits() {
  EngineState& e = Engine;
  NeedBits(16);
  const uint32_t low = e.BitBuffer & 0xFFFF;
  DropBits(16);
  NeedBits(16);
  const uint32_t high = e.BitBuffer & 0xFFFF;
  DropBits(16);
  return low | high << 16;
}

// The CRC of the data descriptor after the entry's data. Its signature is optional: the first
// four bytes are the CRC unless they are "PK\7\8". The refill may load the descriptor's bytes
// even when they lie past CompressedSize + 2.
uint32_t ReadDescriptorCrc(bool stored) {
  EngineState& e = Engine;
  if (stored) {  // the copy read straight from the file: start from its position
    ResetInput();
    e.WindowPos = 0;
  } else {
    DropBits(e.BitCount % 8u);
  }
  e.DescriptorAllowance = kDescriptorBytes;
  uint32_t crc = Read32Bits();
  if (crc == kDescriptorSignature) crc = Read32Bits();
  e.DescriptorAllowance = 0;
  return crc;
}

void SendNotification() {
  if (Engine.NotifyWindow)
    platform::SendProgress(Engine.NotifyWindow, Engine.NotifyCommand, &Engine.LastPercent);
}

// Removes the temporary output of a failed entry (TestEntry has none). `mustSucceed`: the
// decoder failed, and a temporary file that stays is reported by exception.
void RemoveOutput(const OutputPaths* p, bool mustSucceed) {
  if (!p) return;
  int error = 0;
  if (!platform::DeleteFileAt(p->temp, &error) && mustSucceed)
    throw platform::EInOutError(unsigned(error));
}

// Steps after the Busy mark; `outputPath` null runs the entry with its output discarded.
DecodeStatus RunEntry(const char* archivePath, const char* outputPath, uint16_t attributes,
                      int32_t localHeaderOffset, platform::WindowHandle notifyWindow,
                      int16_t notifyCommand, const CentralRecord* central) {
  EngineState& e = Engine;
  e.DescriptorAllowance = 0;
  e.InputFile = archivePath ? platform::File::OpenRead(archivePath) : platform::File();
  if (!e.InputFile.IsOpen()) return StatusReadFailed;

  LocalHeader h;
  if (!ReadLocalHeader(localHeaderOffset, central ? central->NameLength : 0, h) ||
      (central && !MatchesCentral(localHeaderOffset, h, *central))) {
    e.InputFile.Close();
    return StatusBadData;
  }
  e.EntryFlags = h.flags;
  e.CompressedSize = h.compressedSize;
  e.UncompressedSize = h.uncompressedSize;
  e.OutputLimit = -1;  // without the directory's word, the local header alone is believed
  uint32_t expectedCrc = h.crc;
  if ((h.flags & 8) && h.compressedSize == 0) {
    if (h.method != 0) {
      e.CompressedSize = e.UncompressedSize = UnknownSize;
      expectedCrc = 0;
    } else if (central) {  // a stored entry written to a pipe: the directory has its sizes
      e.CompressedSize = int32_t(central->CompressedSize);
      e.UncompressedSize = int32_t(central->UncompressedSize);
    }
  }
  if (central) e.OutputLimit = int64_t(central->UncompressedSize);
  e.OutputCount = 0;
  e.OutputOverrun = false;
  DecodeStatus refused = StatusOk;
  if (!((SupportedMethods >> (h.method % 32)) & 1))
    refused = StatusUnsupported;
  else if (h.flags & 1)
    refused = StatusEncrypted;
  if (refused != StatusOk) {
    e.InputFile.Close();
    return refused;
  }
  e.BytesRead = 0;
  e.InputFile.Seek(h.dataOffset);

  OutputPaths paths;
  const OutputPaths* output = nullptr;
  if (outputPath) {
    const OutputResult r = CreateOutput(outputPath, attributes, paths);
    if (r != OutputResult::Opened) {
      e.InputFile.Close();
      return r == OutputResult::FolderMade ? StatusOk : StatusWriteFailed;
    }
    output = &paths;
  } else {
    e.OutputFile = platform::File::Discard();
  }

  e.EndOfInput = false;
  e.NotifyWindow = notifyWindow;
  e.NotifyCommand = notifyCommand;
  PumpMessages();
  e.LastPercent = 0;
  SendNotification();

  e.Crc = 0xFFFFFFFFu;
  DecodeStatus status = RunDecoder(h.method);
  if (e.OutputOverrun) status = StatusBadData;  // more bytes than the entry declares
  if (status == StatusOk && (h.flags & 8)) expectedCrc = ReadDescriptorCrc(h.method == 0);
  if (status == StatusOk && central && expectedCrc != central->Crc) status = StatusBadData;

  e.Crc ^= 0xFFFFFFFFu;
  e.InputFile.Close();
  SetOutputTime(e.OutputFile, h.dosDateTime);
  e.OutputFile.Close();

  if (status != StatusOk) {
    RemoveOutput(output, true);
    return status;
  }
  if (expectedCrc != e.Crc) {
    RemoveOutput(output, false);
    return StatusBadCrc;
  }
  e.LastPercent = 100;
  SendNotification();
  if (e.LastPercent == int16_t(0xFFFF)) {
    RemoveOutput(output, false);
    return StatusAborted;
  }
  if (output) {
    if (!platform::ReplaceFile(paths.temp, paths.target)) {
      RemoveOutput(output, false);
      return StatusWriteFailed;
    }
    platform::SetFileAttributesAt(paths.target, attributes);
  }
  return StatusOk;
}

DecodeStatus GuardedRun(const char* archivePath, const char* outputPath, uint16_t attributes,
                        int32_t localHeaderOffset, platform::WindowHandle notifyWindow,
                        int16_t notifyCommand, const CentralRecord* central) {
  Engine.AbortFlag = false;
  if (!TakeBusyMark()) return StatusBusy;
  EntryWindow window;
  const DecodeStatus result = RunEntry(archivePath, outputPath, attributes, localHeaderOffset,
                                       notifyWindow, notifyCommand, central);
  Engine.OutputLimit = -1;  // decoders driven directly (tests, benchmarks) write without a limit
  Engine.Busy = false;
  return result;
}

}  // namespace

DecodeStatus CopyStoredEntry() {
  EngineState& e = Engine;
  while (int64_t(e.BytesRead) < int64_t(e.CompressedSize) && !e.AbortFlag) {
    int64_t n = int64_t(e.CompressedSize) - e.BytesRead;
    if (n > int64_t(WindowSize)) n = WindowSize;
    if (e.InputFile.Read(e.Window, size_t(n)) != n) return StatusReadFailed;
    if (!FlushWindow(uint32_t(n))) return StatusWriteFailed;
    e.BytesRead += int32_t(n);
    PumpMessages();
    UpdateProgress();
  }
  return e.AbortFlag ? StatusAborted : StatusOk;
}

bool MakeOutputFolders(char* path) {
  const size_t length = std::strlen(path);
  size_t lastPart = 0;
  for (size_t i = 0; i < length; ++i)
    if (IsSeparator(path[i])) lastPart = i + 1;
  size_t start = 0;
  if (length > 0 && IsSeparator(path[0])) {
    platform::SetCurrentFolder("\\");  // a leading separator: the root
  } else if (HasDrive(path)) {
    const char root[4] = {path[0], ':', '\\', '\0'};
    platform::SetCurrentFolder(root);
    while (start < length && !IsSeparator(path[start])) ++start;
  }
  while (start < lastPart) {
    size_t end = start;
    while (end < length && !IsSeparator(path[end])) ++end;
    if (end > start) {  // an empty part ("a\\b", the leading separator) names no folder
      const char separator = path[end];
      path[end] = '\0';
      const bool reached = platform::SetCurrentFolder(path + start) ||
                           (platform::CreateFolder(path + start) &&
                            platform::SetCurrentFolder(path + start));
      path[end] = separator;
      if (!reached) return false;
    }
    start = end + 1;
  }
  return true;
}

void SetOutputTime(platform::File& file, uint32_t dosDateTime) {
  file.SetLastWriteTimeFromDos(dosDateTime);
}

DecodeStatus ExtractEntry(const char* ArchivePath, const char* OutputPath, uint16_t Attributes,
                          int32_t LocalHeaderOffset, platform::WindowHandle NotifyWindow,
                          int16_t NotifyCommand, const CentralRecord* Central) {
  if (!OutputPath) OutputPath = "";  // "must be given": an empty path cannot be created
  return GuardedRun(ArchivePath, OutputPath, Attributes, LocalHeaderOffset, NotifyWindow,
                    NotifyCommand, Central);
}

DecodeStatus TestEntry(const char* ArchivePath, int32_t LocalHeaderOffset,
                       platform::WindowHandle NotifyWindow, int16_t NotifyCommand,
                       const CentralRecord* Central) {
  return GuardedRun(ArchivePath, nullptr, 0, LocalHeaderOffset, NotifyWindow, NotifyCommand,
                    Central);
}

}  // namespace unzip
