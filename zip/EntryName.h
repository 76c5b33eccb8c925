// Entry names as text: decoding the stored bytes (UTF-8 when the entry's flag bit 11 says so or
// an Info-ZIP Unicode path field carries it, CP437 otherwise) into the UTF-8 the program holds,
// the Windows rules a name must pass before anything is written for it, the key under which
// Windows sees two names as the same file, and a printable form for terminals.
//
// The rules hold on every platform, so an archive is judged the same by kzip on Linux and by
// the updater on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zip {

// General purpose flag bit 11: the name (and comment) are UTF-8.
constexpr uint16_t Utf8NameFlag = 0x0800;

// The UTF-8 name of an entry with "/" turned into "\", from its stored bytes; `extra` is the
// central header's extra field (its Info-ZIP Unicode path field, 0x7075, is used when its CRC
// matches the stored name). False when bit 11 is set (or the Unicode field is taken) but the
// bytes are no valid UTF-8.
bool DecodeEntryName(const uint8_t* raw, size_t length, uint16_t flags, const uint8_t* extra,
                     size_t extraLength, std::string& name);

// Why a name is refused; NameAccepted when it passes.
enum NameProblem {
  NameAccepted = 0,
  NameUnsafe,              // absolute, a drive or another colon-prefix, a ".." part
  NameControlCharacter,    // U+0000-U+001F, U+007F-U+009F
  NameReservedCharacter,   // < > " | ? * :
  NameDeviceName,          // CON PRN AUX NUL COM0-9 LPT0-9 (also with an extension)
  NameTrailingDotOrSpace,  // a part ending in "." or " ", or made of dots only
};

// Checks every part of a decoded name (backslashes between parts; a trailing backslash marks a
// folder entry and adds no part).
NameProblem CheckEntryName(const std::string& name);

// The name as Windows compares file names: upper case (ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic), without a trailing backslash. Two entries with one key name one file.
std::string NameKey(const std::string& name);

// The name with every control character written as an escape (\t, \n, \r, \xNN for C0 and
// DEL, \u{NNNN} for C1), safe to print on a terminal; other text is kept as it is.
std::string PrintableName(const std::string& name);

// Appends the UTF-8 form of code point `c`.
void AppendUtf8(std::string& out, uint32_t c);

}  // namespace zip
