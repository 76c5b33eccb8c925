// Extracting one ZIP entry: ExtractEntry reads the entry's local header, writes the decoded data
// to a temporary file beside the output and moves it over the output only when the entry has
// succeeded (CRC matched, not aborted), so a failed entry leaves neither a file nor a damaged
// older file behind. TestEntry runs the same decoding with the output going nowhere.
//
// Paths are UTF-8, at most MaxPathLength bytes, with backslashes (a "/" counts as a
// separator too). A relative OutputPath is taken from the current folder at the call; making
// missing folders changes the current folder and leaves it at the deepest folder reached, so
// callers that extract several entries should pass absolute paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/errors.h"
#include "platform/messages.h"
#include "unzip/engine.h"

namespace unzip {

// Bit m set: compression method m has a decoder (0-6 and 8).
constexpr uint32_t SupportedMethods = 0x17F;
// The attribute bit that makes OutputPath name a folder to create.
constexpr uint16_t DirectoryAttribute = 0x10;
// Longest path the engine takes, without its NUL.
constexpr size_t MaxPathLength = 259;

// What the central directory says about an entry. When the caller passes it, the local header
// must agree with it (the same name bytes and method; with flag bit 3 clear also the CRC-32 and
// both sizes), the entry's data must end by DataLimit (where the next entry or the directory
// begins), and the decoded bytes may not exceed UncompressedSize; any disagreement is
// StatusBadData. A stored entry with flag bit 3 whose local sizes are zero takes its sizes
// from here.
struct CentralRecord {
  const uint8_t* Name;
  uint16_t NameLength;
  uint16_t Method;
  uint16_t Flags;
  uint32_t Crc;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  int64_t DataLimit;
};

// Extracts the entry whose local header starts at LocalHeaderOffset of ArchivePath into
// OutputPath. With DirectoryAttribute in Attributes, or an OutputPath ending in a separator, it
// only makes that folder (and its parents) and returns StatusOk. On success the file has the
// entry's modification time (MS-DOS local time) and gets Attributes.
//
// NotifyWindow, when not null, receives WM_COMMAND(NotifyCommand, address of a 16-bit
// percentage) at the start, whenever the percentage changes and at the end; a receiver that
// writes 0xFFFF there aborts (StatusAborted). With no window, NotifyCommand is the virtual-key
// code of an abort key (0: none).
//
// Returns StatusBusy, touching nothing, while another extraction runs, unless that one has not
// pumped messages for more than 30 seconds. A failed allocation (std::bad_alloc) or a failed
// deletion of the temporary file (platform::EInOutError) leave by exception with Busy still set.
//
// Without a CentralRecord the local header alone is believed, as the legacy decoders expect
// (a last match may run past the declared size); callers that walk a directory pass one.
DecodeStatus ExtractEntry(const char* ArchivePath, const char* OutputPath, uint16_t Attributes,
                          int32_t LocalHeaderOffset, platform::WindowHandle NotifyWindow,
                          int16_t NotifyCommand, const CentralRecord* Central = nullptr);

// Decodes the entry exactly as ExtractEntry does and checks its CRC-32, with the decoded bytes
// discarded: no file, folder or temporary file is made, nothing on disk changes. Same results
// (including StatusBusy and the notifications) as ExtractEntry for a file entry; meant for
// testing archives and for driving the decoders in tests.
DecodeStatus TestEntry(const char* ArchivePath, int32_t LocalHeaderOffset,
                       platform::WindowHandle NotifyWindow = nullptr, int16_t NotifyCommand = 0,
                       const CentralRecord* Central = nullptr);

// Copies a stored entry's CompressedSize bytes from InputFile in chunks of up to 32768 bytes
// through Window and FlushWindow, pumping messages and reporting progress after each chunk.
DecodeStatus CopyStoredEntry();

// Walks the folders of `path` (all parts before the last one; every part when it ends with a
// separator), making each the current folder and creating missing ones. A drive "X:" or a
// leading separator starts the walk at that root. The buffer is restored afterwards. True when
// every folder was reached; the current folder stays at the deepest one reached.
bool MakeOutputFolders(char* path);


// Sets the file's last-write time from an MS-DOS date (high 16 bits) and time (low 16 bits)
// taken as local time; an invalid date or time leaves the file's time alone.
void SetOutputTime(platform::File& file, uint32_t dosDateTime);

}  // namespace unzip
