// The Huffman table builder: build results for the kinds of length sets, root sizes, the
// entries codes resolve to (checked by walking the tables the way the decoders do, against
// canonical codes computed here), and the table chain's shape and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "unzip/huffman.h"

namespace {

using namespace unzip;

struct Built {
  BuildResult result;
  DecodeEntry* root = nullptr;
  int32_t bits = 0;
  ~Built() {
    if (result == BuildComplete || result == BuildIncomplete) FreeDecodeTable(root);
  }
};

const uint16_t kBase[32] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                            111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121,
                            122, 123, 124, 125, 126, 127, 128, 129, 130, 131};
const uint16_t kExtra[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99, 99};

void Build(Built& b, const std::vector<uint16_t>& lengths, unsigned simple, int32_t request,
           bool withTables = true) {
  b.bits = request;
  b.root = reinterpret_cast<DecodeEntry*>(uintptr_t(1));  // must be overwritten or kept
  b.result = BuildDecodeTable(lengths.data(), unsigned(lengths.size()), simple,
                              withTables ? kBase : nullptr, withTables ? kExtra : nullptr, b.root,
                              b.bits);
}

// Canonical codes (RFC 1951 3.2.2), first code bit as the most significant.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint16_t>& lengths) {
  uint32_t count[17] = {}, next[18] = {};
  for (uint16_t l : lengths) ++count[l];
  count[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// The input bits of a code as the decoder sees them: first code bit lowest.
uint32_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> (length - 1 - i)) & 1u) << i;
  return r;
}

// Walks the tables like the decoders: returns the final entry and the bits consumed.
const DecodeEntry* Resolve(const DecodeEntry* root, int rootBits, uint32_t bits, int& used) {
  used = 0;
  const DecodeEntry* e = &root[bits & ((1u << rootBits) - 1)];
  while (e->Operation > OpLiteral && e->Operation != OpInvalid) {
    used += e->Bits;
    const int n = e->Operation - 16;
    e = &e->SubTable[(bits >> used) & ((1u << n) - 1)];
  }
  used += e->Bits;
  return e;
}

// Every code of the set resolves to its symbol with exactly its own length.
void ExpectDecodes(const Built& b, const std::vector<uint16_t>& lengths, unsigned simple) {
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (!lengths[s]) continue;
    // Fill the bits after the code with ones to show they are not consumed.
    const uint32_t input = Reversed(codes[s], lengths[s]) | (0xFFFFFFFFu << lengths[s]);
    int used = 0;
    const DecodeEntry* e = Resolve(b.root, b.bits, input, used);
    ASSERT_EQ(used, lengths[s]) << "symbol " << s;
    if (s < simple) {
      EXPECT_EQ(e->Operation, s < 256 ? OpLiteral : OpEndOfBlock) << "symbol " << s;
      EXPECT_EQ(e->Value, s) << "symbol " << s;
    } else {
      EXPECT_EQ(e->Operation, kExtra[s - simple] & 0xFF) << "symbol " << s;
      EXPECT_EQ(e->Value, kBase[s - simple]) << "symbol " << s;
    }
  }
}

std::vector<uint16_t> FixedLiteralLengths() {
  std::vector<uint16_t> l(288);
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

int RootEntries(const DecodeEntry* root) { return root[-1].Value; }

struct ResultCase {
  const char* name;
  std::vector<uint16_t> lengths;
  int32_t request;
  BuildResult result;
  int32_t bits;  // returned root bits (checked when a table is built or the set is refused)
};

TEST(HuffmanBuild, ResultsByKindOfLengthSet) {
  std::vector<uint16_t> thirtyFives(30, 5);
  std::vector<uint16_t> singleDistance(30, 0);
  singleDistance[7] = 1;
  std::vector<uint16_t> withSeventeen = {2, 2, 2, 17, 2};
  std::vector<uint16_t> allSixteen(20, 16);
  std::vector<uint16_t> overLong = {1, 2, 3, 3, 3};
  const ResultCase cases[] = {
      {"all lengths zero: no table", std::vector<uint16_t>(19, 0), 7, BuildComplete, 0},
      {"a length of 17 among valid ones", withSeventeen, 7, BuildBadLengths, 0},
      {"three codes of length 1", {1, 1, 1}, 7, BuildBadLengths, 7},
      {"one code of length 1 alone is complete", {0, 1, 0}, 7, BuildComplete, 1},
      {"two codes of length 1", {1, 1}, 7, BuildComplete, 1},
      {"thirty 5-bit codes leave two spare", thirtyFives, 5, BuildIncomplete, 5},
      {"one 1-bit code among 30 symbols", singleDistance, 6, BuildComplete, 1},
      {"over-subscribed at the longest length", overLong, 7, BuildBadLengths, 7},
      {"incomplete with a longest of 3", {1, 2, 3}, 7, BuildIncomplete, 3},
      {"every code 16 bits long is refused", allSixteen, 7, BuildBadLengths, 0},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    Build(b, c.lengths, 0, c.request);
    EXPECT_EQ(b.result, c.result);
    if (c.result == BuildBadLengths) {
      EXPECT_EQ(b.bits, c.bits);
      continue;
    }
    EXPECT_EQ(b.bits, c.bits);
    if (c.bits == 0) {
      EXPECT_EQ(b.root, nullptr);
    } else {
      ASSERT_NE(b.root, nullptr);
      EXPECT_EQ(RootEntries(b.root), 1 << c.bits);
      ExpectDecodes(b, c.lengths, 0);
    }
  }
}

TEST(HuffmanBuild, RefusedSetsLeaveRootAloneOrEmpty) {
  Built over;
  Build(over, {1, 1, 1}, 0, 7);
  EXPECT_EQ(over.root, reinterpret_cast<DecodeEntry*>(uintptr_t(1)));  // as it was
  Built tooLong;
  Build(tooLong, {1, 17}, 0, 7);
  EXPECT_EQ(tooLong.root, nullptr);
  Built sixteen;
  Build(sixteen, std::vector<uint16_t>(5, 16), 0, 7);
  EXPECT_EQ(sixteen.root, nullptr);
}

TEST(HuffmanBuild, SpareCodesDecodeAsInvalid) {
  struct Case {
    const char* name;
    std::vector<uint16_t> lengths;
    uint32_t spareBits;  // input bits of a spare code
  };
  std::vector<uint16_t> thirty(30, 5);
  std::vector<uint16_t> single(30, 0);
  single[0] = 1;
  const Case cases[] = {
      {"distance code 30 of the fixed set", thirty, Reversed(30, 5)},
      {"distance code 31 of the fixed set", thirty, Reversed(31, 5)},
      {"the other pattern of a single 1-bit code", single, 1},
      {"the other pattern of a lone code of length 1", {1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b;
    Build(b, c.lengths, 0, 5);
    ASSERT_TRUE(b.result == BuildComplete || b.result == BuildIncomplete);
    int used = 0;
    EXPECT_EQ(Resolve(b.root, b.bits, c.spareBits, used)->Operation, OpInvalid);
  }
}

TEST(HuffmanBuild, RootBitsFollowTheRequestWithinTheCodeLengths) {
  // Longest code 7 bits, request 9: the root shrinks to 7 bits.
  std::vector<uint16_t> sevens(128, 7);
  Built shrunk;
  Build(shrunk, sevens, 128, 9);
  EXPECT_EQ(shrunk.result, BuildComplete);
  EXPECT_EQ(shrunk.bits, 7);
  EXPECT_EQ(RootEntries(shrunk.root), 128);
  // Shortest code 8 bits, request 7: the root grows to 8 bits.
  std::vector<uint16_t> eights(256, 8);
  Built grown;
  Build(grown, eights, 256, 7);
  EXPECT_EQ(grown.result, BuildComplete);
  EXPECT_EQ(grown.bits, 8);
  ExpectDecodes(grown, eights, 256);
}

TEST(HuffmanBuild, SimpleSymbolsDecodeToThemselves) {
  Built fixed;
  const std::vector<uint16_t> lengths = FixedLiteralLengths();
  Build(fixed, lengths, 257, 7);
  ASSERT_EQ(fixed.result, BuildComplete);
  EXPECT_EQ(fixed.bits, 7);
  ExpectDecodes(fixed, lengths, 257);  // 0..255 OpLiteral, 256 OpEndOfBlock, rest base/extra

  std::vector<uint16_t> codeLengthCode(19, 5);
  for (int s = 0; s < 13; ++s) codeLengthCode[s] = 4;
  Built all;
  Build(all, codeLengthCode, 19, 7, false);
  ASSERT_EQ(all.result, BuildComplete);
  ExpectDecodes(all, codeLengthCode, 19);
}

TEST(HuffmanBuild, NonSimpleSymbolWithoutTablesIsRefused) {
  Built b;
  Build(b, {2, 2, 2, 2}, 2, 7, false);
  EXPECT_EQ(b.result, BuildBadLengths);  // LeakSanitizer: nothing may remain allocated
}

// Code lengths of a random complete set over n symbols with codes up to maxLength bits.
std::vector<uint16_t> RandomCompleteLengths(std::mt19937& rng, unsigned n, int maxLength) {
  // Split leaves at random until n leaves: always a complete prefix code.
  std::vector<uint16_t> leaves = {0};
  while (leaves.size() < n) {
    std::vector<size_t> splittable;
    for (size_t i = 0; i < leaves.size(); ++i)
      if (leaves[i] < maxLength) splittable.push_back(i);
    if (splittable.empty()) break;
    const size_t pick = splittable[rng() % splittable.size()];
    const uint16_t d = uint16_t(leaves[pick] + 1);
    leaves[pick] = d;
    leaves.push_back(d);
  }
  std::vector<uint16_t> lengths(n, 0);
  std::vector<unsigned> order(n);
  for (unsigned i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < leaves.size(); ++i) lengths[order[i]] = leaves[i];
  return lengths;
}

TEST(HuffmanBuild, RandomCompleteSetsDecodeEveryCode) {
  std::mt19937 rng(1951);
  for (int round = 0; round < 60; ++round) {
    const unsigned n = 2 + rng() % 287;
    const int maxLength = 9 + int(rng() % 7);
    const std::vector<uint16_t> lengths = RandomCompleteLengths(rng, n, maxLength);
    const unsigned simple = n > 257 ? 257 : n;
    for (int32_t request : {5, 6, 7, 9}) {
      SCOPED_TRACE("round " + std::to_string(round) + " request " + std::to_string(request));
      Built b;
      Build(b, lengths, simple, request);
      ASSERT_EQ(b.result, BuildComplete);
      ExpectDecodes(b, lengths, simple);
    }
  }
}

// A sub-table hung from the root never reaches past the end-of-block code's length.
TEST(HuffmanBuild, SubTablesStopAtTheEndOfBlockLength) {
  // 257 symbols: literals 0..252 get 8 or 9 bits, a few longer codes, end of block 10 bits.
  std::mt19937 rng(10);
  int checked = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint16_t> lengths = RandomCompleteLengths(rng, 257, 13);
    // Swap a 10-bit length onto symbol 256 when there is one.
    size_t ten = lengths.size();
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == 10) ten = s;
    if (ten == lengths.size()) continue;
    std::swap(lengths[ten], lengths[256]);
    Built b;
    Build(b, lengths, 257, 9);
    ASSERT_EQ(b.result, BuildComplete);
    ASSERT_EQ(b.bits, 9);
    for (int i = 0; i < 512; ++i) {
      const DecodeEntry& e = b.root[i];
      if (e.Operation > OpLiteral && e.Operation != OpInvalid) {
        EXPECT_EQ(e.Operation, 17);
      }
    }
    ExpectDecodes(b, lengths, 257);
    ++checked;
  }
  EXPECT_GE(checked, 50) << checked;  // rounds without a 10-bit code show nothing
}

// Gathers the tables reachable through link entries from `table`, each once; false when a
// table is reached twice (two links into one table, or a loop).
bool CollectLinked(const DecodeEntry* table, std::set<const DecodeEntry*>& seen) {
  for (int i = 0; i < RootEntries(table); ++i) {
    const DecodeEntry& e = table[i];
    if (e.Operation <= OpLiteral || e.Operation == OpInvalid) continue;
    if (RootEntries(e.SubTable) != 1 << (e.Operation - 16)) return false;
    if (!seen.insert(e.SubTable).second || !CollectLinked(e.SubTable, seen)) return false;
  }
  return true;
}

// The chain that starts at the root holds exactly the root and the tables the links reach, each
// once; FreeDecodeTable(root) then releases every table (LeakSanitizer sees any it misses).
TEST(HuffmanBuild, ChainHoldsEveryTableOnce) {
  std::mt19937 rng(1952);
  const std::vector<std::vector<uint16_t>> sets = {FixedLiteralLengths(),
                                                   RandomCompleteLengths(rng, 288, 16),
                                                   RandomCompleteLengths(rng, 30, 15)};
  for (size_t k = 0; k < sets.size(); ++k) {
    SCOPED_TRACE("set " + std::to_string(k));
    Built b;
    Build(b, sets[k], 257, 5);  // a small root: codes go two and three levels down
    ASSERT_TRUE(b.result == BuildComplete) << b.result;
    std::set<const DecodeEntry*> linked = {b.root};
    ASSERT_TRUE(CollectLinked(b.root, linked)) << "a table is linked twice";
    std::vector<const DecodeEntry*> chain;
    for (const DecodeEntry* t = b.root; t && chain.size() <= linked.size(); t = t[-1].SubTable)
      chain.push_back(t);
    EXPECT_GT(chain.size(), 1u);
    EXPECT_EQ(std::set<const DecodeEntry*>(chain.begin(), chain.end()), linked);
    EXPECT_EQ(chain.size(), linked.size()) << "a table stands in the chain twice";
  }
}

// Nothing to release: the call returns without touching memory (the child process would die).
TEST(HuffmanFree, NullReleasesNothing) {
  EXPECT_EXIT(
      {
        FreeDecodeTable(nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
