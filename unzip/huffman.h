// Huffman decoding tables shared by inflate and explode: the table entry (DecodeEntry), the
// builder that turns a list of code lengths into a chain of multi-level lookup tables
// (BuildDecodeTable) and its release (FreeDecodeTable).
//
// A code is looked up by taking the next input bits, first-arriving bit lowest, as an index
// into the root table. A terminal entry ends the code; a link entry (Operation 17..31) sends
// the lookup on into SubTable, indexed by (Operation - 16) further bits, after dropping Bits;
// OpInvalid marks a code that is no symbol.
//
// Storage: a table of j bits is one heap block of 2^j + 1 zeroed entries. The first entry is
// a header: Value = entry count 2^j, SubTable = the next table allocated by the same build
// (nullptr for the last). Every table reference points just past the header. All tables of a
// build form one chain starting at the root, so FreeDecodeTable(root) releases all of them.
#pragma once

#include <cstdint>

namespace unzip {

struct DecodeEntry {
  uint8_t Operation;     // 0..14 extra bits, OpEndOfBlock, OpLiteral, 17..31 link, OpInvalid
  uint8_t Bits;          // bits this entry consumes at its table level
  uint16_t Value;        // symbol or base value; entry count in a table header
  DecodeEntry* SubTable; // sub-table of a link; next table of the chain in a header
};

// Operation codes. 0..14: terminal non-simple symbol, Operation = its extra-bit count.
constexpr uint8_t OpEndOfBlock = 15;  // simple symbol >= 256 (deflate: end of block)
constexpr uint8_t OpLiteral = 16;     // simple symbol < 256 (a literal byte)
constexpr uint8_t OpInvalid = 99;     // no symbol: spare code, or extra-bit count 99

constexpr int MaxCodeLength = 16;  // code lengths are 0..16, 0 = no code
constexpr int MaxCodes = 288;      // symbols per build

enum BuildResult : int {
  BuildComplete = 0,    // complete set, no codes at all, or longest code 1 bit: caller frees
  BuildIncomplete = 1,  // spare codes decode as OpInvalid: caller frees
  BuildBadLengths = 2,  // see below: nothing allocated, caller must not free
  BuildNoMemory = 3,    // a table could not be allocated: nothing allocated
};

// Builds the decoding tables of a canonical Huffman code.
//   codeLengths  symbolCount lengths in symbol order (0..16)
//   simpleCount  symbols below it decode to themselves (OpLiteral below 256, else
//                OpEndOfBlock); symbol s >= simpleCount decodes to Value = baseValues[s -
//                simpleCount], Operation = low 8 bits of extraBits[s - simpleCount]
//   rootTable    out: the root (nullptr for a set without codes)
//   lookupBits   in: requested root bits; out: the root's actual bits (raised to the
//                shortest code, lowered to the longest; 0 for a set without codes)
//
// BuildBadLengths: a length above 16 (rootTable = nullptr, lookupBits = 0); an over-subscribed
// set (rootTable and lookupBits untouched); a non-simple symbol without base or extra tables,
// or a link that falls outside its parent table (chain released).
//
// A set whose shortest code is 16 bits long (only possible for an incomplete explode tree,
// since at most 288 codes cannot fill 2^16 patterns) would need a 2^16-entry root, which an
// entry count cannot describe. Such a set is refused before anything is allocated or written:
// BuildBadLengths, rootTable = nullptr, lookupBits = 0. Callers reject it as they would reject
// the incomplete set it is.
BuildResult BuildDecodeTable(const uint16_t* codeLengths, unsigned symbolCount,
                             unsigned simpleCount, const uint16_t* baseValues,
                             const uint16_t* extraBits, DecodeEntry*& rootTable,
                             int32_t& lookupBits);

// Releases the whole chain that starts at root (the root a build returned). nullptr: nothing.
void FreeDecodeTable(DecodeEntry* root);

}  // namespace unzip
