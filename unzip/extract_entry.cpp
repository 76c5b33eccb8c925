// The entry driver: local header, re-entry guard, output through a temporary file beside the
// target, the method dispatch, the data descriptor and the final CRC and time.
#include "unzip/extract_entry.h"

#include <cstring>

#include "platform/file.h"

namespace unzip {

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;       // "PK\3\4"
constexpr uint32_t kDescriptorSignature = 0x08074B50;  // "PK\7\8"
constexpr int kLocalHeaderSize = 30;
constexpr int32_t kDescriptorBytes = 16;  // signature, CRC and both sizes
constexpr uint32_t kBusyTimeoutMs = 30000;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasDrive(const char* p) { return p[0] != '\0' && p[1] == ':'; }

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }

struct LocalHeader {
  uint16_t flags;
  uint16_t method;
  uint32_t dosDateTime;
  uint32_t crc;
  int32_t compressedSize;
  int32_t uncompressedSize;
  int64_t dataOffset;
};

// Reads and checks the 30-byte local header at `offset` (through InputBuffer).
bool ReadLocalHeader(int32_t offset, LocalHeader& h) {
  EngineState& e = Engine;
  if (!e.InputFile.Seek(offset)) return false;
  if (e.InputFile.Read(e.InputBuffer, kLocalHeaderSize) != kLocalHeaderSize) return false;
  const uint8_t* b = e.InputBuffer;
  if (Get32(b) != kLocalSignature) return false;
  h.flags = Get16(b + 6);
  h.method = Get16(b + 8);
  h.dosDateTime = Get32(b + 10);
  h.crc = Get32(b + 14);
  h.compressedSize = int32_t(Get32(b + 18));
  h.uncompressedSize = int32_t(Get32(b + 22));
  h.dataOffset = int64_t(offset) + kLocalHeaderSize + Get16(b + 26) + Get16(b + 28);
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
  if (!platform::DeleteFileAt(p->temp, &error) && mustSucceed) throw EInOutError(error);
}

// Steps after the Busy mark; `outputPath` null runs the entry with its output discarded.
DecodeStatus RunEntry(const char* archivePath, const char* outputPath, uint16_t attributes,
                      int32_t localHeaderOffset, platform::WindowHandle notifyWindow,
                      int16_t notifyCommand) {
  EngineState& e = Engine;
  e.InputFile = archivePath ? platform::File::OpenRead(archivePath) : platform::File();
  if (!e.InputFile.IsOpen()) return StatusReadFailed;

  LocalHeader h;
  if (!ReadLocalHeader(localHeaderOffset, h)) {
    e.InputFile.Close();
    return StatusBadData;
  }
  StreamStart start{h.compressedSize, h.uncompressedSize, h.flags, notifyWindow, notifyCommand};
  uint32_t expectedCrc = h.crc;
  if ((h.flags & 8) && h.method != 0 && h.compressedSize == 0) {
    start.compressedSize = start.uncompressedSize = UnknownSize;
    expectedCrc = 0;
  }
  DecodeStatus refused = StatusOk;
  if (!((SupportedMethods >> (h.method % 32)) & 1))
    refused = StatusUnsupported;
  else if (h.flags & 1)
    refused = StatusEncrypted;
  if (refused != StatusOk) {
    e.InputFile.Close();
    return refused;
  }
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

  BeginStream(start);
  PumpMessages();
  SendNotification();

  const DecodeStatus status = RunDecoder(h.method);
  if (status == StatusOk && (h.flags & 8)) expectedCrc = ReadDescriptorCrc(h.method == 0);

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
                        int16_t notifyCommand) {
  Engine.AbortFlag = false;
  if (!TakeBusyMark()) return StatusBusy;
  StreamWindow window;
  const DecodeStatus result = RunEntry(archivePath, outputPath, attributes, localHeaderOffset,
                                       notifyWindow, notifyCommand);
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
                          int16_t NotifyCommand) {
  if (!OutputPath) OutputPath = "";  // "must be given": an empty path cannot be created
  return GuardedRun(ArchivePath, OutputPath, Attributes, LocalHeaderOffset, NotifyWindow,
                    NotifyCommand);
}

DecodeStatus TestEntry(const char* ArchivePath, int32_t LocalHeaderOffset,
                       platform::WindowHandle NotifyWindow, int16_t NotifyCommand) {
  return GuardedRun(ArchivePath, nullptr, 0, LocalHeaderOffset, NotifyWindow, NotifyCommand);
}

}  // namespace unzip
