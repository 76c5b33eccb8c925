// Entry names: CP437 and UTF-8 decoding, the Info-ZIP Unicode path field, the Windows name
// rules, the case-insensitive key and the printable form.
#include "zip/EntryName.h"

#include "unzip/crc32.h"
#include "zip/packdefs.h"

namespace zip {
namespace {

// Code points of CP437 bytes 0x80-0xFF (bytes below are ASCII).
const uint16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint16_t UnicodePathField = 0x7075;
// A sentinel above U+10FFFF, so it never equals a decoded code point.
constexpr uint32_t Bad = 0xFFFFFFFFu;

// Next code point of strict UTF-8 at text[i] (no overlong forms, no surrogates, at most
// U+10FFFF), advancing i; Bad for an invalid sequence (i then moves by one byte).
uint32_t NextCodePoint(const uint8_t* text, size_t length, size_t& i) {
  const uint8_t b = text[i++];
  if (b < 0x80) return b;
  int more;
  uint32_t c, least;
  // The lead byte fixes the sequence length and the least value allowed: 0xC3 0xA9 has one more
  // byte, and c = 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80.
  if ((b & 0xE0) == 0xC0) {
    more = 1, c = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    more = 2, c = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    more = 3, c = b & 0x07, least = 0x10000;
  } else {
    // Continuation bytes 0x80-0xBF and lead bytes from 0xF8 up start no sequence.
    return Bad;
  }
  // i is already past the lead byte, so length - i counts the bytes left; every failure returns
  // before i moves again.
  if (length - i < size_t(more)) return Bad;
  for (int k = 0; k < more; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) return Bad;
    c = c << 6 | (text[i + k] & 0x3F);
  }
  // least rejects overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return Bad;
  i += size_t(more);
  return c;
}

bool IsValidUtf8(const uint8_t* text, size_t length) {
  for (size_t i = 0; i < length;)
    if (NextCodePoint(text, length, i) == Bad) return false;
  return true;
}

std::string Cp437ToUtf8(const uint8_t* raw, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) AppendUtf8(out, raw[i] < 0x80 ? raw[i] : Cp437High[raw[i] - 0x80]);
  return out;
}

// The Info-ZIP Unicode path field of `extra`: its UTF-8 name when the field is well formed and
// its CRC-32 is that of the stored name; else false.
bool UnicodePath(const uint8_t* extra, size_t extraLength, const uint8_t* raw, size_t length,
                 const uint8_t*& text, size_t& textLength) {
  // Walks the extra field as id, size and data records. A record whose size runs past the field
  // ends the search with false instead of being skipped.
  for (size_t at = 0; extra && at + 4 <= extraLength;) {
    const uint16_t id = ReadLe16(extra + at), size = ReadLe16(extra + at + 2);
    if (at + 4 + size > extraLength) return false;
    // The field holds version 1 at offset 4, the stored name's CRC-32 at 5 and the UTF-8 name from
    // 9; size >= 5 keeps the version and CRC inside the record. The first matching record decides.
    if (id == UnicodePathField && size >= 5 && extra[at + 4] == 1) {
      const uint32_t crc = unzip::Crc32Update(0xFFFFFFFFu, raw, uint32_t(length)) ^ 0xFFFFFFFFu;
      // On a mismatch DecodeEntryName falls back to the stored bytes as CP437, unless bit 11 is
      // set.
      if (ReadLe32(extra + at + 5) != crc) return false;
      text = extra + at + 9;
      textLength = size - 5;
      return true;
    }
    at += 4 + size;
  }
  return false;
}

bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

uint32_t AsciiUpper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Simple upper-case mapping of the scripts NameKey covers.
uint32_t Upper(uint32_t c) {
  if (c < 0x80) return AsciiUpper(c);
  // Latin-1 lower letters map 0x20 down, except 0xF7, which has no case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs (upper, lower) start at even code points, except 0x139-0x148 and 0x179-0x17E.
    const bool oddStart = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    // These have no partner in this mapping and are kept as they are.
    if (c == 0x130 || c == 0x138 || c == 0x149) return c;
    // 0x101 is odd in an even-start range, so it gives 0x100; 0x13A is even in an odd-start range,
    // so it gives 0x139.
    return (c % 2 == (oddStart ? 0u : 1u)) ? c - 1 : c;
  }
  // Greek lower letters map 0x20 down; final sigma 0x3C2 goes to capital sigma 0x3A3 instead.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3AC && c <= 0x3AF) return c == 0x3AC ? 0x386 : c - 0x25;
  if (c >= 0x3CC && c <= 0x3CE) return c == 0x3CC ? 0x38C : c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  // In these Cyrillic ranges the odd code point of each pair is the lower one.
  if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) &&
      c % 2 == 1)
    return c - 1;
  return c;
}

// The part's base name (before the first dot, trailing spaces dropped) is a device.
bool IsDeviceName(const std::string& part) {
  // Everything from the first dot on is ignored, so "con.txt" and "CON  " both count as devices.
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::string up;
  // Only ASCII letters change case, so the bytes of the superscript forms pass through unchanged.
  for (char ch : stem) up += char(AsciiUpper(uint8_t(ch)));
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL" || up == "CONIN$" ||
      up == "CONOUT$")
    return true;
  // COM and LPT need exactly one more digit or superscript sequence, so "COM" and "COM10" are not
  // devices.
  if (up.size() < 4 || (up.compare(0, 3, "COM") != 0 && up.compare(0, 3, "LPT") != 0))
    return false;
  const std::string tail = up.substr(3);
  if (tail.size() == 1) return tail[0] >= '0' && tail[0] <= '9';
  return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";  // superscript 1 2 3
}

NameProblem CheckPart(const std::string& part) {
  if (part == "..") return NameUnsafe;
  const auto* bytes = reinterpret_cast<const uint8_t*>(part.data());
  for (size_t i = 0; i < part.size();) {
    // Broken UTF-8 is skipped here: a lone 0x85 byte passes, but the encoded U+0085 (0xC2 0x85) is
    // a control character.
    const uint32_t c = NextCodePoint(bytes, part.size(), i);
    if (c != Bad && IsControl(c)) return NameControlCharacter;
  }
  // A byte scan is enough because these are ASCII, and no byte of a UTF-8 multibyte sequence is
  // below 0x80.
  for (char ch : part)
    if (ch == '<' || ch == '>' || ch == '"' || ch == '|' || ch == '?' || ch == '*' || ch == ':')
      return NameReservedCharacter;
  if (IsDeviceName(part)) return NameDeviceName;
  // This test follows the device test, so "CON." is reported as a device name.
  if (!part.empty() && (part.back() == '.' || part.back() == ' ')) return NameTrailingDotOrSpace;
  return NameAccepted;
}

}  // namespace

// Picks the length by range: U+00E9 gives 0xC3 0xA9, and U+20AC gives 0xE2 0x82 0xAC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool DecodeEntryName(const uint8_t* raw, size_t length, uint16_t flags, const uint8_t* extra,
                     size_t extraLength, std::string& name) {
  const uint8_t* text = raw;
  size_t textLength = length;
  // With bit 11 set the Unicode field is never consulted and text stays the stored name; when the
  // field is taken, text points into extra.
  const bool utf8 = (flags & Utf8NameFlag) || UnicodePath(extra, extraLength, raw, length, text,
                                                           textLength);
  bool valid = true;
  if (utf8) {
    valid = IsValidUtf8(text, textLength);
    // Invalid UTF-8 is still copied as it is; only the return value reports it.
    name.assign(reinterpret_cast<const char*>(text), textLength);
  } else {
    // Every CP437 byte decodes, so valid stays true.
    name = Cp437ToUtf8(raw, length);
  }
  for (char& c : name)
    if (c == '/') c = '\\';
  return valid;
}

NameProblem CheckEntryName(const std::string& name) {
  // After "/" became "\", a leading separator means an absolute path.
  if (!name.empty() && name[0] == '\\') return NameUnsafe;
  if (name.find(':') != std::string::npos) {
    // A drive ("C:x") or another prefix before a colon is unsafe; a colon later in a part is a
    // reserved character, reported as such.
    const size_t colon = name.find(':');
    // "C:x" and "a:b\c" are unsafe because the colon comes before any backslash; "a\b:c" goes on
    // to CheckPart, which reports a reserved character.
    if (name.find('\\') == std::string::npos || name.find('\\') > colon) return NameUnsafe;
  }
  NameProblem first = NameAccepted;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find('\\', start);
    const bool last = end == std::string::npos;
    const std::string part = name.substr(start, (last ? name.size() : end) - start);
    // An empty middle part, as in "a\\b", is accepted; the empty part after a trailing backslash
    // is skipped. The first problem found is kept, but an unsafe part returns at once.
    if (!part.empty() || !last) {
      const NameProblem problem = part.empty() ? NameAccepted : CheckPart(part);
      if (problem == NameUnsafe) return NameUnsafe;  // ".." wins over any other rule
      if (first == NameAccepted) first = problem;
    }
    if (last) return first;
    start = end + 1;
  }
}

std::string NameKey(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  size_t length = name.size();
  // Dropping the trailing backslash gives the folder entry "a\" the same key as the file "a", so
  // CheckName can tell the two apart only by the folder flag.
  if (length > 0 && name[length - 1] == '\\') --length;
  for (size_t i = 0; i < length;) {
    const size_t at = i;
    const uint32_t c = NextCodePoint(bytes, length, i);
    if (c == Bad)
      key += name[at];
    else
      AppendUtf8(key, Upper(c));
  }
  return key;
}

std::string PrintableName(const std::string& name) {
  static const char Hex[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t i = 0; i < name.size();) {
    const size_t at = i;
    const uint32_t c = NextCodePoint(bytes, name.size(), i);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == Bad || c < 0x20 || c == 0x7F) {
      const uint8_t b = bytes[at];  // also a byte of broken UTF-8
      out += "\\x";
      out += Hex[b >> 4];
      out += Hex[b & 15];
    } else if (IsControl(c)) {
      out += "\\u{00";
      out += Hex[c >> 4];
      out += Hex[c & 15];
      out += "}";
    } else {
      // Copies the code point's own i - at source bytes.
      out.append(name, at, i - at);
    }
  }
  return out;
}

}  // namespace zip
