// Builds and releases the multi-level Huffman decoding tables of huffman.h.
//
// The builder walks the codes of a canonical Huffman code in order, keeping the current code
// bit-reversed (first code bit lowest) so that it is directly the index into the tables.
// Codes no longer than the root fill every root entry whose low bits equal them; longer codes
// go into sub-tables hung from the root (and from each other), sized to the codes that need
// them. Spare codes of an incomplete set are generated as filler codes of the longest length
// that decode as OpInvalid.
#include "unzip/huffman.h"

#include <cstdlib>

#include "unzip/engine.h"

namespace unzip {

// How a failed build reaches the entry's result. Where the lengths come from the archive (a
// dynamic deflate block, an implode tree), a set that makes no code is damaged data, and the
// caller cannot tell an allocation failure apart from it after the fact: every result but the
// ones it accepts becomes StatusBadData. The deflate fixed block is the exception: its lengths
// are constant and complete, so only an allocation can fail, and it hands the builder's result on
// unchanged. BuildNoMemory (3) then reads as StatusReadFailed (3), "the entry could not be
// read", and never blames the archive. The two numbers are tied here so that renumbering
// either list cannot turn that failure into another status.
static_assert(int(BuildNoMemory) == int(StatusReadFailed),
              "a failed allocation in the fixed block reads as StatusReadFailed");

namespace {

// One table of 2^bits entries behind a header entry; returns the first real entry.
DecodeEntry* AllocateTable(int bits) {
  const unsigned count = 1u << bits;
  auto* block = static_cast<DecodeEntry*>(std::calloc(count + 1, sizeof(DecodeEntry)));
  if (!block) return nullptr;
  block[0].Value = uint16_t(count);
  return block + 1;
}

// Size of a new sub-table for a code of length k, w bits below the root: start from k - w
// bits and grow while the codes still to come cannot fill the patterns.
int SubTableBits(const unsigned* count, int k, int w, unsigned remaining, int limit) {
  int j = k - w;
  unsigned f = 1u << j;
  if (f > remaining + 1) {
    f -= remaining + 1;
    ++j;
    int next = k;
    while (j < limit) {
      f <<= 1;
      ++next;
      if (next > MaxCodeLength || count[next] >= f) break;
      f -= count[next];
      ++j;
    }
  }
  return j;
}

}  // namespace

void FreeDecodeTable(DecodeEntry* root) {
  while (root) {
    DecodeEntry* header = root - 1;
    DecodeEntry* next = header->SubTable;
    std::free(header);
    root = next;
  }
}

BuildResult BuildDecodeTable(const uint16_t* codeLengths, unsigned symbolCount,
                             unsigned simpleCount, const uint16_t* baseValues,
                             const uint16_t* extraBits, DecodeEntry*& rootTable,
                             int32_t& lookupBits) {
  if (symbolCount > unsigned(MaxCodes)) symbolCount = MaxCodes;
  const int eobLength = symbolCount > 256 ? codeLengths[256] : 16;

  // Codes per length; a length above 16 stops the build.
  unsigned count[MaxCodeLength + 1] = {};
  for (unsigned s = 0; s < symbolCount; ++s) {
    if (codeLengths[s] > MaxCodeLength) {
      rootTable = nullptr;
      lookupBits = 0;
      return BuildBadLengths;
    }
    ++count[codeLengths[s]];
  }
  if (count[0] == symbolCount) {
    rootTable = nullptr;
    lookupBits = 0;
    return BuildComplete;
  }

  int shortest = 1;
  while (count[shortest] == 0) ++shortest;
  int longest = MaxCodeLength;
  while (count[longest] == 0) --longest;
  if (shortest == MaxCodeLength) {  // would need a 2^16-entry root; see huffman.h
    rootTable = nullptr;
    lookupBits = 0;
    return BuildBadLengths;
  }
  int rootBits = lookupBits;
  if (rootBits < shortest) rootBits = shortest;
  if (rootBits > longest) rootBits = longest;

  // Over-subscription check; what is left over becomes filler codes of the longest length.
  int spare = 1 << shortest;
  for (int len = shortest; len < longest; ++len) {
    spare -= int(count[len]);
    if (spare < 0) return BuildBadLengths;
    spare <<= 1;
  }
  spare -= int(count[longest]);
  if (spare < 0) return BuildBadLengths;
  count[longest] += unsigned(spare);

  // Symbols in canonical code order.
  unsigned offset[MaxCodeLength + 2];
  offset[1] = 0;
  for (int len = 1; len <= MaxCodeLength; ++len) {
    unsigned real = count[len] - (len == longest ? unsigned(spare) : 0u);
    offset[len + 1] = offset[len] + real;
  }
  uint16_t values[MaxCodes];
  for (unsigned s = 0; s < symbolCount; ++s)
    if (codeLengths[s]) values[offset[codeLengths[s]]++] = uint16_t(s);
  const unsigned valueCount = symbolCount - count[0];

  // Generate the codes and fill the tables.
  int levelBits[MaxCodeLength + 1];
  DecodeEntry* levelTable[MaxCodeLength + 1];
  unsigned levelPrefix[MaxCodeLength + 1];
  int level = -1;
  int w = 0;
  unsigned code = 0;
  unsigned nextValue = 0;
  DecodeEntry* root = nullptr;
  DecodeEntry* lastTable = nullptr;

  for (int k = shortest; k <= longest; ++k) {
    for (unsigned remaining = count[k]; remaining > 0; --remaining) {
      while (k > w + (level < 0 ? 0 : levelBits[level])) {
        if (level >= 0) w += levelBits[level];
        ++level;
        int limit = longest - w < rootBits ? longest - w : rootBits;
        int j = SubTableBits(count, k, w, remaining, limit);
        if (w + j > eobLength && w < eobLength) j = eobLength - w;
        if (w == 0) j = rootBits;

        DecodeEntry* table = AllocateTable(j);
        if (!table) {
          FreeDecodeTable(root);
          return BuildNoMemory;
        }
        if (!root)
          root = table;
        else
          lastTable[-1].SubTable = table;
        lastTable = table;
        levelBits[level] = j;
        levelTable[level] = table;
        levelPrefix[level] = 0;

        if (w != 0) {
          levelPrefix[level] = code;
          const int parentBits = levelBits[level - 1];
          const unsigned index = (code & ((1u << w) - 1)) >> (w - parentBits);
          DecodeEntry* parent = levelTable[level - 1];
          if (index >= parent[-1].Value) {
            FreeDecodeTable(root);
            return BuildBadLengths;
          }
          DecodeEntry& link = parent[index];
          link.Operation = uint8_t(16 + j);
          link.Bits = uint8_t(parentBits);
          link.Value = 0;
          link.SubTable = table;
        }
      }

      DecodeEntry entry{};
      entry.Bits = uint8_t(k - w);
      if (nextValue >= valueCount) {
        entry.Operation = OpInvalid;
      } else {
        const unsigned s = values[nextValue++];
        if (s < simpleCount) {
          entry.Operation = s < 256 ? OpLiteral : OpEndOfBlock;
          entry.Value = uint16_t(s);
        } else if (!baseValues || !extraBits) {
          FreeDecodeTable(root);
          return BuildBadLengths;
        } else {
          entry.Operation = uint8_t(extraBits[s - simpleCount] & 0xFF);
          entry.Value = baseValues[s - simpleCount];
        }
      }

      DecodeEntry* table = lastTable;
      const unsigned entries = table[-1].Value;
      for (unsigned i = code >> w; i < entries; i += 1u << (k - w)) table[i] = entry;

      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code |= bit;

      while ((code & ((1u << w) - 1)) != levelPrefix[level]) {
        --level;
        w -= levelBits[level];
      }
    }
  }

  rootTable = root;
  lookupBits = rootBits;
  return (spare > 0 && longest != 1) ? BuildIncomplete : BuildComplete;
}

}  // namespace unzip
