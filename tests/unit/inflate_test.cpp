// Inflate (method 8): streams from independent encoders decoded byte-exactly, deflated
// archives extracted through the entry driver, hand-made streams for the edge and malformed
// cases with the status each must give, and the fast loop checked against symbol-at-a-time
// decoding for everything that can be observed afterwards (bit reader position, BytesRead,
// EndOfInput).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "test_files.h"
#include "test_paths.h"
#include "unzip/engine.h"
#include "unzip/extract_entry.h"
#include "unzip/inflate.h"
#include "unzip/raw_stream.h"

namespace {

using namespace unzip;
using Bytes = std::vector<uint8_t>;

using testfiles::ReadBytes;

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t BitwiseCrc32(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A scratch file of the running test: ctest runs the cases in parallel processes.
std::string Scratch(const char* name) {
  // Removed when the program ends: the names carry the process id and would pile up.
  struct Files {
    std::set<std::string> names;
    ~Files() {
      for (const std::string& n : names) std::remove(n.c_str());
    }
  };
  static Files files;
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string path = std::string(testing::TempDir()) + testpaths::ScratchPrefix() +
                           test->test_suite_name() + "_" + test->name() + "_" + name;
  files.names.insert(path);
  return path;
}

// Everything a raw decode leaves behind that someone can observe.
struct RawRun : unzip::StreamEnd {
  Bytes output;
  bool operator==(const RawRun& o) const {
    return unzip::StreamEnd::operator==(o) && output == o.output;
  }
};

// Runs DecodeDeflateStream over `stream` as the driver would set the engine up for an entry
// whose data starts at offset 0 of the archive and has compressedSize bytes.
RawRun InflateRaw(const Bytes& stream, int32_t compressedSize = -1, bool fast = true) {
  const std::string in = Scratch("inflate_in.bin"), out = Scratch("inflate_out.bin");
  WriteAll(in, stream);
  const int32_t size = compressedSize < 0 ? int32_t(stream.size()) : compressedSize;
  RawRun r;
  {
    unzip::RawStream run(in.c_str(), platform::File::Create(out.c_str()), {size});
    InflateFastLoop = fast;
    const DecodeStatus status = DecodeDeflateStream();
    InflateFastLoop = true;
    static_cast<unzip::StreamEnd&>(r) = unzip::EndOfStream(status);
  }
  r.output = ReadBytes(out);
  return r;
}

// Decodes with and without the fast loop and expects the very same observable outcome.
RawRun InflateChecked(const Bytes& stream, int32_t compressedSize = -1) {
  const RawRun fast = InflateRaw(stream, compressedSize, true);
  const RawRun slow = InflateRaw(stream, compressedSize, false);
  EXPECT_TRUE(fast == slow) << "fast loop differs: status " << fast.status << "/" << slow.status
                            << " out " << fast.output.size() << "/" << slow.output.size()
                            << " read " << fast.bytesRead << "/" << slow.bytesRead << " pos "
                            << fast.inputPos << "/" << slow.inputPos << " bits "
                            << fast.bitCount << "/" << slow.bitCount;
  return fast;
}

// ---- A small deflate writer for hand-made streams -----------------------------------------

struct BitWriter {
  Bytes out;
  uint64_t acc = 0;
  int n = 0;
  void Put(uint32_t value, int count) {
    acc |= uint64_t(value & ((1u << count) - 1)) << n;
    n += count;
    while (n >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  void Code(uint32_t code, int length) {  // first code bit (most significant) first
    for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
  }
  void Align() {
    if (n) Put(0, 8 - n);
  }
  Bytes Done() {
    Align();
    return out;
  }
};

struct Code {
  std::vector<int> lengths;
  std::vector<uint32_t> codes;
  explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(lengths.size()) {
    uint32_t count[17] = {}, next[17] = {};
    for (int x : lengths) ++count[x];
    count[0] = 0;
    uint32_t c = 0;
    for (int bits = 1; bits <= 16; ++bits) next[bits] = c = (c + count[bits - 1]) << 1;
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) codes[s] = next[lengths[s]]++;
  }
  void Put(BitWriter& w, int symbol) const { w.Code(codes[symbol], lengths[symbol]); }
};

Code FixedLiterals() {
  std::vector<int> l(288);
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return Code(l);
}
Code FixedDistances() { return Code(std::vector<int>(32, 5)); }

const int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                           33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void PutMatch(BitWriter& w, const Code& lit, const Code& dist, int length, int distance) {
  int ls = 28;
  while (kLengthBase[ls] > length) --ls;
  if (length == 258) ls = 28;
  lit.Put(w, 257 + ls);
  w.Put(uint32_t(length - kLengthBase[ls]), kLengthExtra[ls]);
  int ds = 29;
  while (kDistBase[ds] > distance) --ds;
  dist.Put(w, ds);
  w.Put(uint32_t(distance - kDistBase[ds]), kDistExtra[ds]);
}

void PutLiterals(BitWriter& w, const Code& lit, const Bytes& bytes) {
  for (uint8_t b : bytes) lit.Put(w, b);
}

const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A complete code-length code over all 19 symbols.
std::vector<int> AllCodeLengthSymbols() {
  std::vector<int> cl(19, 5);
  for (int s = 0; s < 13; ++s) cl[s] = 4;
  return cl;
}

struct ClSymbol {
  int symbol;
  int extra;
};

// A dynamic block header with the given counts, code-length code and code-length symbols.
void PutDynamicHeader(BitWriter& w, bool last, int hlit, int hdist, const std::vector<int>& cl,
                      const std::vector<ClSymbol>& symbols, int hclen = 19) {
  w.Put(last ? 1 : 0, 1);
  w.Put(2, 2);
  w.Put(uint32_t(hlit - 257), 5);
  w.Put(uint32_t(hdist - 1), 5);
  w.Put(uint32_t(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) w.Put(uint32_t(cl[kOrder[i]]), 3);
  const Code clc(cl);
  for (const ClSymbol& s : symbols) {
    clc.Put(w, s.symbol);
    if (s.symbol == 16) w.Put(uint32_t(s.extra), 2);
    if (s.symbol == 17) w.Put(uint32_t(s.extra), 3);
    if (s.symbol == 18) w.Put(uint32_t(s.extra), 7);
  }
}

std::vector<ClSymbol> Plain(const std::vector<int>& lit, const std::vector<int>& dist) {
  std::vector<ClSymbol> s;
  for (int l : lit) s.push_back({l, 0});
  for (int d : dist) s.push_back({d, 0});
  return s;
}

// A dynamic block with the given literal/length and distance lengths (written one code-length
// symbol per length); returns the codes for the data that follows.
std::pair<Code, Code> PutDynamic(BitWriter& w, bool last, const std::vector<int>& lit,
                                 const std::vector<int>& dist) {
  PutDynamicHeader(w, last, int(lit.size()), int(dist.size()), AllCodeLengthSymbols(),
                   Plain(lit, dist));
  return {Code(lit), Code(dist)};
}

// Literal/length lengths: every byte 9 bits except the first 2*k... kept simple: a complete
// set over 0..255, 256 and the length symbols 257..(257+extraSymbols-1).
std::vector<int> CompleteLiteralLengths(int symbols) {
  // 286 symbols: 30 of length 8 and 256 of length 9 fill 30/256 + 256/512 < 1; instead give
  // 2*k - symbols... use a simple generic: lengths 9 for first a, 8 for the rest, complete.
  // With a codes of 9 and b of 8: a/512 + b/256 = 1 and a + b = symbols -> b = 512 - ... solve.
  const int b = 512 - symbols;  // a = symbols - b, a + 2b = 512
  std::vector<int> l(symbols, 9);
  for (int s = symbols - b; s < symbols; ++s) l[s] = 8;
  return l;
}

Bytes Text(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t("korvalinth update "[i % 18]);
  return b;
}

// ---- Streams from independent encoders -----------------------------------------------------

std::vector<std::vector<std::string>> Tsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    if (!cols.empty()) rows.push_back(cols);
  }
  return rows;
}

TEST(InflateEncoders, ZlibLevelsAndStrategiesDecodeExactly) {
  const auto rows = Tsv(testpaths::GenData("inflate_streams/raw.tsv"));
  ASSERT_GT(rows.size(), 200u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const Bytes stream = ReadBytes(testpaths::GenData("inflate_streams/" + row[0]));
    const Bytes expected = ReadBytes(testpaths::GenData("inflate_streams/" + row[1]));
    const RawRun r = InflateChecked(stream);
    ASSERT_EQ(r.status, StatusOk);
    ASSERT_EQ(r.output, expected);
    EXPECT_EQ(r.crc, BitwiseCrc32(expected));
    EXPECT_FALSE(r.endOfInput);
  }
}

// Cut streams end in a failure or, when re-served stale bytes happen to decode to the end of
// the final block, in StatusOk (the CRC then decides); either way exactly as symbol-at-a-time.
TEST(InflateEncoders, TruncatedStreamsMatchSymbolAtATime) {
  const auto rows = Tsv(testpaths::GenData("inflate_streams/raw.tsv"));
  for (const auto& row : rows) {
    if (row[0].find(".L6") == std::string::npos && row[0].find(".fixed9") == std::string::npos)
      continue;
    SCOPED_TRACE(row[0]);
    const Bytes stream = ReadBytes(testpaths::GenData("inflate_streams/" + row[0]));
    if (stream.size() < 4) continue;
    for (size_t cut : {stream.size() / 3, stream.size() - 1}) {
      const Bytes part(stream.begin(), stream.begin() + long(cut));
      const RawRun r = InflateChecked(part);
      EXPECT_TRUE(r.status != StatusOk || r.endOfInput) << "cut at " << cut;
    }
  }
}

TEST(InflateEncoders, ArchivesOfFourEncodersExtract) {
  const auto rows = Tsv(testpaths::GenData("inflate_streams/entries.tsv"));
  ASSERT_GT(rows.size(), 30u);
  bool sawStreamed = false, saw7z = false, sawZip = false;
  const std::string out = Scratch("inflate_entry.out");
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0] + " @" + row[1] + " " + row[2]);
    sawStreamed |= row[0] == "streamed.zip";
    saw7z |= row[0] == "sevenzip.zip";
    sawZip |= row[0] == "infozip.zip";
    const std::string archive = testpaths::GenData("inflate_streams/" + row[0]);
    ASSERT_EQ(ExtractEntry(archive.c_str(), out.c_str(), 0, std::stoi(row[1]), nullptr, 0),
              StatusOk);
    EXPECT_EQ(ReadBytes(out), ReadBytes(testpaths::GenData("inflate_streams/" + row[2])));
  }
  EXPECT_TRUE(sawStreamed);
  EXPECT_TRUE(saw7z);
  EXPECT_TRUE(sawZip);
}

// ---- Hand-made streams: edge cases that decode ---------------------------------------------

struct GoodCase {
  const char* name;
  Bytes stream;
  Bytes expected;
};

std::vector<GoodCase> GoodCases() {
  std::vector<GoodCase> cases;
  const Code lit = FixedLiterals(), dist = FixedDistances();
  {  // stored LEN 0, then a fixed block read from the very next byte
    BitWriter w;
    w.Put(0, 1);
    w.Put(0, 2);
    w.Align();
    w.Put(0, 16);
    w.Put(0xFFFF, 16);
    w.Put(1, 1);
    w.Put(1, 2);
    PutLiterals(w, lit, {'o', 'k'});
    lit.Put(w, 256);
    cases.push_back({"stored block of length 0", w.Done(), {'o', 'k'}});
  }
  {  // a final block, then bytes that are not a valid block
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    PutLiterals(w, lit, {'x'});
    lit.Put(w, 256);
    Bytes s = w.Done();
    s.insert(s.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    cases.push_back({"final flag on the first block ends the stream", s, {'x'}});
  }
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    PutLiterals(w, lit, {'q'});
    PutMatch(w, lit, dist, 258, 1);
    lit.Put(w, 256);
    cases.push_back({"length 258 at distance 1 repeats one byte", w.Done(), Bytes(259, 'q')});
  }
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    PutLiterals(w, lit, {'a', 'b'});
    PutMatch(w, lit, dist, 10, 5);  // 3 bytes before the first one: zeros
    lit.Put(w, 256);
    Bytes expected = {'a', 'b', 0, 0, 0, 'a', 'b', 0, 0, 0, 'a', 'b'};
    cases.push_back({"distance before the first byte copies zeros", w.Done(), expected});
  }
  {  // 32768 varied literals, then distance 32768 length 258: the first 258 again
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    Bytes data(32768);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 8));
    PutLiterals(w, lit, data);
    PutMatch(w, lit, dist, 258, 32768);
    lit.Put(w, 256);
    Bytes expected = data;
    expected.insert(expected.end(), data.begin(), data.begin() + 258);
    cases.push_back({"distance 32768 copies the byte at the write position", w.Done(), expected});
  }
  {  // a match across the end of the window
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    Bytes data = Text(32760);
    PutLiterals(w, lit, data);
    PutMatch(w, lit, dist, 200, 18);
    PutMatch(w, lit, dist, 258, 32700);
    lit.Put(w, 256);
    Bytes expected = data;
    for (int i = 0; i < 200; ++i) expected.push_back(expected[expected.size() - 18]);
    for (int i = 0; i < 258; ++i) expected.push_back(expected[expected.size() - 32700]);
    cases.push_back({"matches crossing the end of the window", w.Done(), expected});
  }
  {  // exactly 65536 bytes: the last flush is of 0 bytes
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    lit.Put(w, 'z');
    for (int i = 0; i < 254; ++i) PutMatch(w, lit, dist, 258, 1);
    PutMatch(w, lit, dist, 65536 - 1 - 254 * 258, 1);
    lit.Put(w, 256);
    cases.push_back({"65536 bytes end on a full window", w.Done(), Bytes(65536, 'z')});
  }
  {  // dynamic: 288 literal/length and 32 distance lengths declared, 286/287, 30/31 unused
    BitWriter w;
    std::vector<int> l = CompleteLiteralLengths(288);
    std::vector<int> d(32, 5);
    auto codes = PutDynamic(w, true, l, d);
    PutLiterals(w, codes.first, {'d', 'y'});
    PutMatch(w, codes.first, codes.second, 6, 2);
    codes.first.Put(w, 256);
    cases.push_back({"declared but unused codes 286, 287, 30 and 31", w.Done(),
                     {'d', 'y', 'd', 'y', 'd', 'y', 'd', 'y'}});
  }
  {  // dynamic with a single distance code of 1 bit
    BitWriter w;
    std::vector<int> l = CompleteLiteralLengths(286);
    std::vector<int> d(30, 0);
    d[3] = 1;  // distance 4
    auto codes = PutDynamic(w, true, l, d);
    PutLiterals(w, codes.first, {'1', '2', '3', '4'});
    PutMatch(w, codes.first, codes.second, 4, 4);
    codes.first.Put(w, 256);
    cases.push_back({"a single 1-bit distance code", w.Done(),
                     {'1', '2', '3', '4', '1', '2', '3', '4'}});
  }
  {  // dynamic with no distance codes: literals only
    BitWriter w;
    std::vector<int> l = CompleteLiteralLengths(257);
    auto codes = PutDynamic(w, true, l, {0});
    PutLiterals(w, codes.first, {'l', 'i', 't'});
    codes.first.Put(w, 256);
    cases.push_back({"no distance codes, literals only", w.Done(), {'l', 'i', 't'}});
  }
  {  // a repeat 16 before any length repeats 0: symbols 0..2 get no code
    BitWriter w;
    std::vector<int> lits(260, 8);  // symbols 3..259: 255 codes of 8 bits, 2 of 9
    lits[0] = lits[1] = lits[2] = 0;
    lits[3] = lits[4] = 9;
    std::vector<int> d = {0, 0, 1, 1};  // distance codes 2 and 3 (distances 3 and 4)
    std::vector<ClSymbol> syms = {{16, 0}};
    for (int s = 3; s < 260; ++s) syms.push_back({lits[s], 0});
    for (int x : d) syms.push_back({x, 0});
    PutDynamicHeader(w, true, 260, 4, AllCodeLengthSymbols(), syms);
    const Code lc(lits), dc(d);
    PutLiterals(w, lc, {'A', 'B', 'A'});
    PutMatch(w, lc, dc, 5, 3);
    lc.Put(w, 256);
    cases.push_back({"repeat 16 as the first code-length symbol stores zeros", w.Done(),
                     {'A', 'B', 'A', 'A', 'B', 'A', 'A', 'B'}});
  }
  {  // a zero run from the literal/length lengths into the distance lengths
    BitWriter w;
    std::vector<int> lits(258, 0);
    lits['a'] = 1;
    lits[256] = 1;
    std::vector<ClSymbol> syms = {
        {18, 'a' - 11},           // symbols 0..96
        {1, 0},                   // 'a'
        {18, 127},                // 98..235
        {18, 256 - 236 - 11},     // 236..255
        {1, 0},                   // 256
        {17, 1},                  // 257 and the three distance lengths
    };
    PutDynamicHeader(w, true, 258, 3, AllCodeLengthSymbols(), syms);
    const Code lc(lits);
    PutLiterals(w, lc, {'a', 'a'});
    lc.Put(w, 256);
    cases.push_back({"a zero run reaching into the distance lengths", w.Done(), {'a', 'a'}});
  }
  return cases;
}

TEST(InflateHandMade, EdgeCasesDecode) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.name);
    const RawRun r = InflateChecked(c.stream);
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.output, c.expected);
    EXPECT_EQ(r.crc, BitwiseCrc32(c.expected));
  }
}

// ---- Hand-made streams: malformed -----------------------------------------------------------

struct BadCase {
  const char* name;
  Bytes stream;
  DecodeStatus status;
};

Bytes FixedWith(const std::function<void(BitWriter&, const Code&, const Code&)>& body) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  const Code lit = FixedLiterals(), dist = FixedDistances();
  body(w, lit, dist);
  lit.Put(w, 256);
  return w.Done();
}

std::vector<BadCase> BadCases() {
  std::vector<BadCase> cases;
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(3, 2);
    cases.push_back({"block type 3", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(0, 2);
    w.Align();
    w.Put(5, 16);
    w.Put(0xFFFB, 16);  // complement of 4
    for (int i = 0; i < 5; ++i) w.Put('s', 8);
    cases.push_back({"stored LEN and NLEN disagree", w.Done(), StatusBadData});
  }
  cases.push_back({"literal/length symbol 286 in a fixed block",
                   FixedWith([](BitWriter& w, const Code& l, const Code&) { l.Put(w, 286); }),
                   StatusBadData});
  cases.push_back({"literal/length symbol 287 in a fixed block",
                   FixedWith([](BitWriter& w, const Code& l, const Code&) { l.Put(w, 287); }),
                   StatusBadData});
  cases.push_back({"distance code 30 in a fixed block",
                   FixedWith([](BitWriter& w, const Code& l, const Code& d) {
                     l.Put(w, 'x');
                     l.Put(w, 257);
                     d.Put(w, 30);
                   }),
                   StatusBadData});
  cases.push_back({"distance code 31 in a fixed block",
                   FixedWith([](BitWriter& w, const Code& l, const Code& d) {
                     l.Put(w, 'x');
                     l.Put(w, 257);
                     d.Put(w, 31);
                   }),
                   StatusBadData});
  {
    BitWriter w;
    std::vector<int> l = CompleteLiteralLengths(288);
    auto codes = PutDynamic(w, true, l, std::vector<int>(32, 5));
    codes.first.Put(w, 287);
    cases.push_back({"declared symbol 287 used", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<int> l = CompleteLiteralLengths(288);
    auto codes = PutDynamic(w, true, l, std::vector<int>(32, 5));
    codes.first.Put(w, 'x');
    codes.first.Put(w, 258);
    codes.second.Put(w, 31);
    cases.push_back({"declared distance code 31 used", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<int> d(30, 0);
    d[0] = 1;
    auto codes = PutDynamic(w, true, CompleteLiteralLengths(286), d);
    codes.first.Put(w, 'x');
    codes.first.Put(w, 257);
    w.Put(1, 1);  // the unused 1-bit pattern
    cases.push_back({"the spare pattern of a single distance code", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    auto codes = PutDynamic(w, true, CompleteLiteralLengths(258), {0});
    codes.first.Put(w, 'x');
    codes.first.Put(w, 257);  // a length symbol but there are no distance codes
    codes.first.Put(w, 0);
    cases.push_back({"a length without distance codes", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<int> l = CompleteLiteralLengths(257);
    l[0] = 0;  // one code fewer: incomplete
    PutDynamic(w, true, l, {1});
    cases.push_back({"incomplete literal/length code", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<int> l = CompleteLiteralLengths(257);
    l[0] = 7;  // over-subscribed
    PutDynamic(w, true, l, {1});
    cases.push_back({"over-subscribed literal/length code", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<int> d(4, 1);  // four 1-bit distance codes
    PutDynamic(w, true, CompleteLiteralLengths(257), d);
    cases.push_back({"over-subscribed distance code", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<int> cl = AllCodeLengthSymbols();
    cl[0] = 0;  // incomplete code-length code
    PutDynamicHeader(w, true, 257, 1, cl, {});
    cases.push_back({"incomplete code-length code", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<int> cl = AllCodeLengthSymbols();
    cl[0] = 1;
    PutDynamicHeader(w, true, 257, 1, cl, {});
    cases.push_back({"over-subscribed code-length code", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    PutDynamicHeader(w, true, 257, 1, std::vector<int>(19, 0), {});
    w.Put(0, 16);
    cases.push_back({"code-length code without codes", w.Done(), StatusBadData});
  }
  {
    BitWriter w;
    std::vector<ClSymbol> syms = {{18, 127}, {18, 108}, {8, 0}, {16, 3}};  // 258, then 6
    PutDynamicHeader(w, true, 257, 4, AllCodeLengthSymbols(), syms);  // total 261, at 277
    cases.push_back({"repeat 16 running past the total", w.Done(), StatusBadCrc});
  }
  {
    BitWriter w;
    std::vector<ClSymbol> syms = {{18, 127}, {18, 108}, {17, 7}};  // 257 zeros, then 10 of 4
    PutDynamicHeader(w, true, 257, 4, AllCodeLengthSymbols(), syms);
    cases.push_back({"repeat 17 running past the total", w.Done(), StatusBadCrc});
  }
  {
    BitWriter w;
    std::vector<ClSymbol> syms = {{18, 127}, {18, 108}, {18, 0}};  // 257, then 11 of 4
    PutDynamicHeader(w, true, 257, 4, AllCodeLengthSymbols(), syms);
    cases.push_back({"repeat 18 running past the total", w.Done(), StatusBadData});
  }
  return cases;
}

TEST(InflateHandMade, MalformedStreamsGiveTheirStatus) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    const RawRun r = InflateChecked(c.stream);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(InflateHandMade, StreamEndingEarlyIsReadFailed) {
  const Code lit = FixedLiterals();
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  PutLiterals(w, lit, Text(5000));  // no end-of-block code: the data runs out
  if (w.n) w.Put(0xFF, 8 - w.n);    // padded with ones (zero bits would decode as one)
  const RawRun r = InflateChecked(w.Done());
  EXPECT_EQ(r.status, StatusReadFailed);
  EXPECT_TRUE(r.endOfInput);
}

// A stored block whose last byte comes from a reload that finds the entry's data used up.
TEST(InflateHandMade, StoredBlockLosingItsInputOnTheLastByte) {
  for (int length : {2043, 2044}) {
    SCOPED_TRACE(length);
    BitWriter w;
    w.Put(1, 1);
    w.Put(0, 2);
    w.Align();
    w.Put(uint32_t(length), 16);
    w.Put(uint32_t(~length) & 0xFFFF, 16);
    for (int i = 0; i < 3000; ++i) w.Put(uint32_t('0' + i % 10), 8);
    // The entry claims 100 bytes: the second reload is past its end and sets EndOfInput.
    const RawRun r = InflateChecked(w.Done(), 100);
    EXPECT_EQ(r.status, length == 2043 ? StatusOk : StatusReadFailed);
    EXPECT_EQ(r.endOfInput, length == 2044);
  }
}

// After the end of the stream the bit reader stands on the first byte after it.
TEST(InflateHandMade, BitReaderStopsAfterTheStream) {
  const auto rows = Tsv(testpaths::GenData("inflate_streams/raw.tsv"));
  for (const auto& row : rows) {
    if (row[0].find(".L9") == std::string::npos) continue;
    SCOPED_TRACE(row[0]);
    Bytes stream = ReadBytes(testpaths::GenData("inflate_streams/" + row[0]));
    const size_t end = stream.size();
    stream.insert(stream.end(), {0x50, 0x4B, 0x07, 0x08, 0x12, 0x34});
    const RawRun r = InflateChecked(stream, int32_t(end));
    ASSERT_EQ(r.status, StatusOk);
    // Whole bytes left in the bit buffer come first, then the input buffer.
    const unsigned whole = r.bitCount / 8u;
    const int64_t bufferStart = int64_t(r.bytesRead) - (r.inputLast + 1);
    EXPECT_EQ(bufferStart + r.inputPos - whole, int64_t(end));
    if (whole) {
      EXPECT_EQ((r.bitBuffer >> (r.bitCount % 8u)) & 0xFFu, 0x50u);
    }
  }
}

// ---- The fast path at its edges ----------------------------------------------------------
// Each stream runs with the fast path and symbol at a time (InflateChecked) and must give the
// bytes a plain ring of 32768 zeros gives. Trailing bytes after the stream let the fast path
// run up to the stream's last symbols, where the bit reader it hands back is compared too.

struct Op {
  int literal;  // a byte, or -1 for a match
  int length;
  int distance;
};
Op Lit(int byte) { return {byte, 0, 0}; }
Op Match(int length, int distance) { return {-1, length, distance}; }

Bytes Expand(const std::vector<Op>& ops) {
  Bytes all(32768, 0);
  for (const Op& op : ops) {
    if (op.literal >= 0) {
      all.push_back(uint8_t(op.literal));
    } else {
      for (int i = 0; i < op.length; ++i) all.push_back(all[all.size() - size_t(op.distance)]);
    }
  }
  return Bytes(all.begin() + 32768, all.end());
}

Bytes BlockWith(const Code& lit, const Code& dist, const std::vector<Op>& ops, BitWriter& w) {
  for (const Op& op : ops) {
    if (op.literal >= 0)
      lit.Put(w, op.literal);
    else
      PutMatch(w, lit, dist, op.length, op.distance);
  }
  lit.Put(w, 256);
  Bytes s = w.Done();
  s.insert(s.end(), 32, 0xA5);
  return s;
}

Bytes FixedStream(const std::vector<Op>& ops) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  return BlockWith(FixedLiterals(), FixedDistances(), ops, w);
}

Bytes DynamicStream(const std::vector<int>& lit, const std::vector<int>& dist,
                    const std::vector<Op>& ops) {
  BitWriter w;
  auto codes = PutDynamic(w, true, lit, dist);
  return BlockWith(codes.first, codes.second, ops, w);
}

std::vector<Op> VariedLiterals(int n, int seed) {
  std::vector<Op> ops;
  for (int i = 0; i < n; ++i) ops.push_back(Lit((i * 131 + seed + (i >> 7)) & 0xFF));
  return ops;
}

// Literal/length lengths over 286 symbols: 232 of 8 bits, 47 of 9, and the given symbols with
// 10, 11, 12, 13, 14, 15 and 15 bits (together one 9-bit slot), so a complete code.
std::vector<int> LongLiteralLengths(const int (&longSymbols)[7]) {
  std::vector<int> l(286, 0);
  for (int k = 0; k < 7; ++k) l[size_t(longSymbols[k])] = k < 6 ? 10 + k : 15;
  int eights = 232, nines = 47;
  for (int s = 0; s < 286; ++s) {
    if (l[size_t(s)]) continue;
    if (eights) {
      l[size_t(s)] = 8;
      --eights;
    } else {
      l[size_t(s)] = 9;
      --nines;
    }
  }
  return l;
}

// Distance lengths: codes 0..8 of 1..9 bits, codes 20..26 of 10..15 bits: complete.
std::vector<int> LongDistanceLengths() {
  std::vector<int> d(30, 0);
  for (int s = 0; s <= 8; ++s) d[size_t(s)] = s + 1;
  for (int k = 0; k < 7; ++k) d[size_t(20 + k)] = k < 6 ? 10 + k : 15;
  return d;
}

struct FastCase {
  std::string name;
  Bytes stream;
  Bytes expected;
};

std::vector<FastCase> FastCases() {
  std::vector<FastCase> cases;
  {  // every copy of the fast path: distance 1, periods 2..7, 8..15, 16 and more
    std::vector<Op> ops = VariedLiterals(64, 1);
    for (int d = 1; d <= 17; ++d)
      for (int len : {3, 7, 8, 9, 15, 16, 17, 31, 33, 40, 258}) {
        ops.push_back(Match(len, d));
        ops.push_back(Lit(d * 3));
      }
    cases.push_back({"short distances and every length class", FixedStream(ops), Expand(ops)});
  }
  {  // after the window wrapped: sources 1..20 bytes ahead of the write position
    std::vector<Op> ops = VariedLiterals(33000, 2);
    for (int k = 1; k <= 20; ++k) {
      ops.push_back(Match(3 + (k * 13) % 256, 32768 - k));
      ops.push_back(Lit(k));
    }
    cases.push_back({"sources just ahead of the write position", FixedStream(ops), Expand(ops)});
  }
  {  // first pass: sources ahead of the write position are the zeros before the first byte
    std::vector<Op> ops = VariedLiterals(100, 3);
    for (int k : {1, 5, 15, 16, 17, 40}) {
      ops.push_back(Match(30 + k, 32768 - k));
      ops.push_back(Lit(k));
      ops.push_back(Match(20, 32700));
    }
    cases.push_back({"zeros just ahead of the write position", FixedStream(ops), Expand(ops)});
  }
  {  // matches that come up to the window's end in the middle of a long stream
    std::vector<Op> ops = VariedLiterals(32000, 4);
    for (int i = 0; i < 30; ++i) {
      ops.push_back(Match(200 + i, 1000 + i));
      ops.push_back(Lit(i));
    }
    cases.push_back({"matches up to and across the window's end", FixedStream(ops), Expand(ops)});
  }
  {  // codes below the packed roots: literal/length codes of 10..15 bits, distances 9..15
    const int longSymbols[7] = {256, 'W', 265, 257, 'Z', 'X', 'Y'};
    std::vector<Op> ops = VariedLiterals(16400, 5);
    for (int i = 0; i < 300; ++i) {
      for (int c : {int('X'), int('Y'), int('Z'), int('W'), 'a' + i % 26}) ops.push_back(Lit(c));
      ops.push_back(Match(3, 1 + i % 9));
      ops.push_back(Match(11 + i % 2, 1025 + i));          // distance code 20
      ops.push_back(Match(3 + i % 5, 6145 + (i * 37) % 2048));  // code 25 (15 bits)
      ops.push_back(Match(12, 8193 + i));                       // code 26 (15 bits)
    }
    cases.push_back({"codes longer than the packed roots",
                     DynamicStream(LongLiteralLengths(longSymbols), LongDistanceLengths(), ops),
                     Expand(ops)});
  }
  {  // 4 literal/length codes of 2 bits: root 2, distance root 6, too wide for the fast path
    std::vector<int> lit(258, 0);
    lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
    std::vector<Op> ops;
    for (int i = 0; i < 400; ++i) {
      ops.push_back(Lit(i % 3 ? 'a' : 'b'));
      ops.push_back(Match(3, 1 + i % 9));
    }
    cases.push_back({"a distance root too wide for the fast path",
                     DynamicStream(lit, LongDistanceLengths(), ops), Expand(ops)});
  }
  // 32 literal/length codes of 5 bits: root 5, distance root 6, the widest the fast path
  // takes; a 1-bit distance code requests 5 bits past its end. Streams ending at every bit
  // of a byte.
  for (int extra = 0; extra < 8; ++extra) {
    std::vector<int> lit(260, 0);
    for (int s = 0; s < 28; ++s) lit[size_t('a' + s % 26 + (s / 26) * 32)] = 5;
    lit[256] = lit[257] = lit[258] = lit[259] = 5;
    std::vector<Op> ops;
    for (int i = 0; i < 200 + extra; ++i) {
      ops.push_back(Lit('a' + i % 26));
      ops.push_back(Match(3 + i % 3, 1));
    }
    cases.push_back({"distance root one above the literal root, " + std::to_string(extra),
                     DynamicStream(lit, LongDistanceLengths(), ops), Expand(ops)});
  }
  return cases;
}

TEST(InflateFastPath, EdgesGiveTheBytesOfSymbolAtATime) {
  for (const FastCase& c : FastCases()) {
    SCOPED_TRACE(c.name);
    const RawRun r = InflateChecked(c.stream);
    EXPECT_EQ(r.status, StatusOk);
    EXPECT_EQ(r.output, c.expected);
  }
}

}  // namespace
