/*
 * Tests ParsePNG, which splits a cartridge (a cover PNG with one non-empty zuLT chunk just before
 * IEND) into the original bytes, cover, payload, SHA-256 hashes and dimensions. The tests also
 * cover BuildPNG, which inserts a payload into a cover, and the error texts and codes both report.
 * Inputs are built with the fixtures so each case breaks one rule, and every failure is checked by
 * its exact message. A separate test covers image streams large enough to be checked in windows
 * and split across IDAT chunks.
 */
#include "cartridge/png.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cartridge/error.h"
#include "cartridge/fixtures.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "support/code_text.h"

namespace zul::cartridge {
namespace {

using namespace fixtures;

// A cartridge with the cover chunks rebuilt around one changed chunk list.
std::string cartridgeWith(const std::function<void(std::vector<Chunk>&)>& change) {
  // cartridgeChunks yields IHDR, IDAT, zuLT, IEND at indices 0 to 3, and the changes below index
  // into that order.
  std::vector<Chunk> chunks = cartridgeChunks();
  change(chunks);
  return pngBytes(chunks);
}

// A cartridge whose single IDAT carries stream, for a w x h RGB cover.
std::string withStream(const std::string& stream, uint32_t width = 3, uint32_t height = 2) {
  // RGB, 8-bit, by the ihdr defaults, so stream must inflate to height rows of 1 + width * 3
  // bytes.
  return pngBytes({{"IHDR", ihdr(width, height)}, {"IDAT", stream}, {"zuLT", "p"}, {"IEND", ""}});
}

// input is a function, so each case's bytes are built only when the loop reaches it.
struct FailCase {
  const char* name;
  std::function<std::string()> input;
  std::string message;
};

TEST(ParsePNG, Rejects) {
  // Two rows of 1 filter byte plus 3 * 3 samples: 20 bytes, with the second row's filter byte at
  // index 10.
  const std::string rows = scanlines(3, 2, 3);
  const FailCase cases[] = {
      // Signature and chunk framing.
      {"short", [] { return std::string("\x89PNG"); }, "png: NOT_PNG: invalid PNG signature"},
      {"not a PNG", [] { return std::string("GIF89a-and-more-bytes"); },
       "png: NOT_PNG: invalid PNG signature"},
      {"signature only", [] { return kSignature; }, "png: INVALID_PNG: truncated chunk header"},
      {"cut chunk header", [] { return kSignature + be32(13) + "IHD"; },
       "png: INVALID_PNG: truncated chunk header"},
      {"missing IEND",
       [] {
         // Only IHDR, so the parser runs out of input where the next chunk header should be.
         return pngBytes({{"IHDR", ihdr(3, 2)}});
       },
       "png: INVALID_PNG: truncated chunk header"},
      {"length beyond input", [] { return cartridgeWith([](auto& c) { c[1].length = 1u << 20; }); },
       "png: INVALID_CHUNK: chunk length exceeds remaining input"},
      {"length of 2^32-1", [] { return cartridgeWith([](auto& c) { c[2].length = 0xFFFFFFFF; }); },
       "png: INVALID_CHUNK: chunk length exceeds remaining input"},
      {"digit in type",
       [] { return cartridgeWith([](auto& c) {
              // A digit in the type is rejected under the same message as non-ASCII bytes.
              c.insert(c.begin() + 1, Chunk{"tEX1", "x"});
            }); },
       "png: INVALID_CHUNK: non-ASCII chunk type"},
      {"high byte in type",
       [] { return cartridgeWith([](auto& c) {
              c.insert(c.begin() + 1, Chunk{"t\xc5Xt", "x"});
            }); },
       "png: INVALID_CHUNK: non-ASCII chunk type"},
      {"bad CRC", [] { return cartridgeWith([](auto& c) { c[1].crc = 7; }); },
       "png: INVALID_CHUNK: IDAT CRC mismatch"},
      {"bad CRC on the payload", [] { return cartridgeWith([](auto& c) { c[2].crc = 7; }); },
       "png: INVALID_CHUNK: zuLT CRC mismatch"},
      {"byte after IEND", [] { return pngBytes(cartridgeChunks()) + "x"; },
       "png: INVALID_CHUNK: IEND must be empty and end exactly at EOF"},
      {"IEND with data", [] { return cartridgeWith([](auto& c) { c.back().data = "x"; }); },
       "png: INVALID_CHUNK: IEND must be empty and end exactly at EOF"},
      {"IDAT first", [] { return cartridgeWith([](auto& c) { std::swap(c[0], c[1]); }); },
       "png: INVALID_PNG: IHDR must be first and contain 13 bytes"},
      {"short IHDR", [] { return cartridgeWith([](auto& c) { c[0].data.pop_back(); }); },
       "png: INVALID_PNG: IHDR must be first and contain 13 bytes"},
      {"no IDAT", [] { return cartridgeWith([](auto& c) { c.erase(c.begin() + 1); }); },
       "png: INVALID_PNG: PNG contains no IDAT"},
      {"1024 chunks without IEND",
       [] {
         std::vector<Chunk> c = {{"IHDR", ihdr(3, 2)}};
         // IHDR plus 1023 empty IDAT chunks is already 1024 chunks, so the count limit trips
         // before IEND is read.
         c.resize(1024, Chunk{"IDAT", ""});
         c.push_back({"IEND", ""});
         return pngBytes(c);
       },
       "png: LIMIT_EXCEEDED: too many chunks"},
      // Payload chunk placement and the chunk sequence.
      {"two payloads",
       [] { return cartridgeWith([](auto& c) {
              c.insert(c.end() - 1, Chunk{"zuLT", "q"});
            }); },
       "png: INVALID_CHUNK: duplicate zuLT chunk"},
      {"payload before IDAT", [] { return cartridgeWith([](auto& c) { std::swap(c[1], c[2]); }); },
       "png: INVALID_CHUNK: zuLT must be non-empty and immediately before IEND"},
      {"empty payload", [] { return cartridgeWith([](auto& c) { c[2].data.clear(); }); },
       "png: INVALID_CHUNK: zuLT must be non-empty and immediately before IEND"},
      {"text chunk",
       [] { return cartridgeWith([](auto& c) {
              c.insert(c.begin() + 1, Chunk{"tEXt", "k\0v"});
            }); },
       "png: INVALID_CHUNK: chunk tEXt is outside the v1 cover profile"},
      {"text chunk between IDATs",
       [] { return cartridgeWith([](auto& c) {
              // The initializer list copies c[1] before the insert, giving IHDR, IDAT, gAMA, IDAT,
              // zuLT, IEND.
              c.insert(c.begin() + 2, {Chunk{"gAMA", "abcd"}, c[1]});
            }); },
       "png: INVALID_CHUNK: chunk gAMA is outside the v1 cover profile"},
      {"palette",
       [] {
         // Six bytes make a two-entry palette; the PLTE chunk itself is what gets rejected.
         return pngBytes({{"IHDR", ihdr(3, 2, 8, 3)},
                          {"PLTE", std::string(6, '\x10')},
                          {"IDAT", zlibStream(scanlines(3, 2, 1))},
                          {"zuLT", "p"},
                          {"IEND", ""}});
       },
       "png: INVALID_CHUNK: chunk PLTE is outside the v1 cover profile"},
      // Header profile and dimensions.
      {"grey", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(3, 2, 8, 0); }); },
       "png: INVALID_PNG: IHDR is outside the v1 cover profile"},
      {"16-bit", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(3, 2, 16, 2); }); },
       "png: INVALID_PNG: IHDR is outside the v1 cover profile"},
      {"grey with alpha", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(3, 2, 8, 4); }); },
       "png: INVALID_PNG: IHDR is outside the v1 cover profile"},
      {"compression 1", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(3, 2, 8, 2, 1); }); },
       "png: INVALID_PNG: IHDR is outside the v1 cover profile"},
      {"filter method 1", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(3, 2, 8, 2, 0, 1); }); },
       "png: INVALID_PNG: IHDR is outside the v1 cover profile"},
      {"interlaced", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(3, 2, 8, 2, 0, 0, 1); }); },
       "png: INVALID_PNG: IHDR is outside the v1 cover profile"},
      {"2049x1", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(2049, 1); }); },
       "png: LIMIT_EXCEEDED: invalid or excessive cover dimensions 2049x1"},
      {"1x2049", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(1, 2049); }); },
       "png: LIMIT_EXCEEDED: invalid or excessive cover dimensions 1x2049"},
      {"zero width", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(0, 2); }); },
       "png: LIMIT_EXCEEDED: invalid or excessive cover dimensions 0x2"},
      {"huge width", [] { return cartridgeWith([](auto& c) { c[0].data = ihdr(0xFFFFFFFF, 1); }); },
       "png: LIMIT_EXCEEDED: invalid or excessive cover dimensions 4294967295x1"},
      // The image stream.
      {"empty stream", [] { return withStream(""); }, "png: INVALID_PNG: invalid IDAT zlib stream: EOF"},
      {"one-byte stream", [] { return withStream("x"); },
       "png: INVALID_PNG: invalid IDAT zlib stream: unexpected EOF"},
      {"bad zlib header", [rows] { return withStream("\x78\x00" + zlibStream(rows).substr(2)); },
       "png: INVALID_PNG: invalid IDAT zlib stream: zlib: invalid header"},
      {"preset dictionary", [] { return withStream(std::string("\x78\xbb", 2) + "\0\0\0\0"); },
       "png: INVALID_PNG: invalid IDAT zlib stream: zlib: invalid dictionary"},
      {"one row short", [rows] { return withStream(zlibStream(rows.substr(0, 10))); },
       "png: INVALID_PNG: truncated filtered scanlines: unexpected EOF"},
      {"cut stream",
       [rows] {
         // Half the compressed stream, so inflation stops before both rows are complete.
         const std::string z = zlibStream(rows);
         return withStream(z.substr(0, z.size() / 2));
       },
       "png: INVALID_PNG: truncated filtered scanlines: unexpected EOF"},
      {"corrupt deflate", [rows] { return withStream(zlibStream(rows).substr(0, 2) + "\xff\xff\xff\xff"); },
       "png: INVALID_PNG: truncated filtered scanlines: invalid block type"},
      {"filter 5",
       [rows] {
         std::string r = rows;
         // Index 10 is the second row's filter byte, so the bad filter is found after one good
         // row.
         r[10] = 5;
         return withStream(zlibStream(r));
       },
       "png: INVALID_PNG: invalid row filter 5"},
      {"bad filter before a short stream",
       [rows] {
         std::string r = rows;
         // The first row's filter is invalid and the stream holds only 12 of the 20 bytes; the
         // filter error is expected, not the truncation.
         r[0] = 9;
         return withStream(zlibStream(r.substr(0, 12)));
       },
       "png: INVALID_PNG: invalid row filter 9"},
      {"one byte too many", [rows] { return withStream(zlibStream(rows + std::string(1, '\0'))); },
       "png: INVALID_PNG: IDAT expands beyond expected scanlines"},
      {"a whole extra row", [rows] { return withStream(zlibStream(rows + rows.substr(0, 10))); },
       "png: INVALID_PNG: IDAT expands beyond expected scanlines"},
      {"bad checksum",
       [rows] {
         std::string z = zlibStream(rows);
         // Flips a bit of the 4-byte checksum that ends the zlib stream.
         z.back() ^= 1;
         return withStream(z);
       },
       "png: INVALID_PNG: IDAT expands beyond expected scanlines"},
      {"missing checksum",
       [rows] {
         const std::string z = zlibStream(rows);
         // Drops the 4-byte checksum trailer, leaving the deflate data whole.
         return withStream(z.substr(0, z.size() - 4));
       },
       "png: INVALID_PNG: IDAT expands beyond expected scanlines"},
      {"second zlib stream", [rows] { return withStream(zlibStream(rows) + zlibStream("x")); },
       "png: INVALID_PNG: residual bytes after IDAT zlib stream"},
      {"second stream in a last IDAT",
       [rows] {
         return pngBytes({{"IHDR", ihdr(3, 2)},
                          {"IDAT", zlibStream(rows)},
                          {"IDAT", zlibStream("x")},
                          {"zuLT", "p"},
                          {"IEND", ""}});
       },
       "png: INVALID_PNG: residual bytes after IDAT zlib stream"},
      {"one trailing byte", [rows] { return withStream(zlibStream(rows) + std::string(1, '\0')); },
       "png: INVALID_PNG: residual bytes after IDAT zlib stream"},
      // Size: checked before anything else.
      {"2 MiB + 1", [] { return std::string(kMaxCartridgeBytes + 1, 'x'); },
       "png: LIMIT_EXCEEDED: file exceeds 2097152 bytes"},
  };
  // Every rejection must also carry a non-empty code, not only a matching message.
  for (const FailCase& c : cases) {
    const Result<PNG> got = ParsePNG(c.input());
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
    EXPECT_NE(testing_support::CodeText(got.error()), "") << c.name;
  }
}

// The image stream of a cover far larger than the window it is checked
// through: faults past the first window, and a stream split so that even
// its two-byte header lies across IDAT chunks.
TEST(ParsePNG, ChecksLargeImageStreamInWindows) {
  constexpr uint32_t kSide = 300;  // 901-byte rows, many windows
  const std::string rows = scanlines(kSide, kSide, 3);
  // The stream in IDAT chunks: its first byte alone, then pieces of the
  // given size, then after (when not empty) in a last one.
  const auto cut = [](const std::string& z, size_t piece, const std::string& after = "") {
    // The first IDAT holds one byte, so the two-byte zlib header straddles two chunks.
    std::vector<Chunk> chunks = {{"IHDR", ihdr(kSide, kSide)}, {"IDAT", z.substr(0, 1)}};
    // Pieces start at offset 1; the last one may be shorter than piece.
    for (size_t i = 1; i < z.size(); i += piece) chunks.push_back({"IDAT", z.substr(i, piece)});
    if (!after.empty()) chunks.push_back({"IDAT", after});
    chunks.push_back({"zuLT", "p"});
    chunks.push_back({"IEND", ""});
    return pngBytes(chunks);
  };
  const auto filterAt = [&](size_t row, char filter) {
    std::string r = rows;
    // Each row is 300 * 3 + 1 = 901 bytes, so row r's filter byte sits at r * 901.
    r[row * (kSide * 3 + 1)] = filter;
    return r;
  };
  const struct {
    const char* name;
    std::string input;
    std::string message;  // empty when accepted
  } cases[] = {
      {"whole", withStream(zlibStream(rows), kSide, kSide), ""},
      {"in pieces", cut(zlibStream(rows), 7919), ""},
      {"bad filter in the last row", withStream(zlibStream(filterAt(kSide - 1, 7)), kSide, kSide),
       "png: INVALID_PNG: invalid row filter 7"},
      {"bad filter past the first window", cut(zlibStream(filterAt(40, 5)), 4096),
       "png: INVALID_PNG: invalid row filter 5"},
      {"last row short", withStream(zlibStream(rows.substr(0, rows.size() - 1)), kSide, kSide),
       "png: INVALID_PNG: truncated filtered scanlines: unexpected EOF"},
      {"bad filter in a row cut short",
       withStream(zlibStream(filterAt(kSide - 1, 9).substr(0, rows.size() - 1)), kSide, kSide),
       "png: INVALID_PNG: truncated filtered scanlines: unexpected EOF"},
      {"one byte too many", cut(zlibStream(rows + std::string(1, '\0')), 5000),
       "png: INVALID_PNG: IDAT expands beyond expected scanlines"},
      {"trailing bytes in a later IDAT", cut(zlibStream(rows), 4096, "xy"),
       "png: INVALID_PNG: residual bytes after IDAT zlib stream"},
  };
  // An empty message means the input must parse; otherwise the failure text must match.
  for (const auto& c : cases) {
    const Result<PNG> got = ParsePNG(c.input);
    if (c.message.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.message) << c.name;
    }
  }
}

// A well-formed PNG without zuLT yields the ErrOrdinaryPNG sentinel, matched by node identity, and
// carries no code.
TEST(ParsePNG, OrdinaryPNGIsTheSentinelItself) {
  const Result<PNG> got = ParsePNG(pngBytes(coverChunks()));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().node(), ErrOrdinaryPNG().node());
  EXPECT_EQ(testing_support::CodeText(got.error()), "") << "an ordinary PNG carries no code";
  // A structurally sound PNG outside the cover profile is still ordinary.
  std::vector<Chunk> chunks = coverChunks();
  chunks.insert(chunks.begin() + 1, Chunk{"tEXt", "k"});
  chunks[0].data = ihdr(3, 2, 16, 0);
  EXPECT_EQ(ParsePNG(pngBytes(chunks)).error().node(), ErrOrdinaryPNG().node());
}

TEST(ParsePNG, SplitsCartridge) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    uint32_t width, height;
  };
  // 5x4 RGBA: rows of 1 + 5 * 4 = 21 bytes, 84 bytes before compression.
  const std::string rgba = zlibStream(scanlines(5, 4, 4));
  std::vector<Chunk> split = {{"IHDR", ihdr(5, 4, 8, 6)}};
  // The stream cut at every third byte, with an empty IDAT among them.
  for (size_t i = 0; i < rgba.size(); i += 3) split.push_back({"IDAT", rgba.substr(i, 3)});
  // Index 2 puts the empty IDAT between the first and second pieces of the stream.
  split.insert(split.begin() + 2, Chunk{"IDAT", ""});
  split.push_back({"zuLT", "payload"});
  split.push_back({"IEND", ""});
  const Case cases[] = {
      {"RGB", cartridgeChunks("payload"), 3, 2},
      {"RGBA in many IDAT chunks", split, 5, 4},
  };
  for (const Case& c : cases) {
    const std::string input = pngBytes(c.chunks);
    std::vector<Chunk> coverOnly = c.chunks;
    // The second-to-last chunk is zuLT; without it the list is the expected cover.
    coverOnly.erase(coverOnly.end() - 2);
    const std::string cover = pngBytes(coverOnly);

    const Result<PNG> got = ParsePNG(input);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    const std::string& original = input;
    EXPECT_EQ(got->original, original) << c.name;
    EXPECT_EQ(got->Cover(), cover) << c.name;
    EXPECT_EQ(got->zip, "payload") << c.name;
    // h_png hashes the whole input, h_cover the rebuilt cover and h_zip the payload alone.
    EXPECT_EQ(got->h_png, platform::Sha256Hex(original)) << c.name;
    EXPECT_EQ(got->h_cover, platform::Sha256Hex(cover)) << c.name;
    EXPECT_EQ(got->h_zip, platform::Sha256Hex("payload")) << c.name;
    EXPECT_EQ(got->width, c.width) << c.name;
    EXPECT_EQ(got->height, c.height) << c.name;
  }
}

TEST(ParsePNG, Limits) {
  // Exactly 2 MiB passes; one byte more fails.
  const size_t base = pngBytes(cartridgeChunks("")).size();
  const std::string full = pngBytes(cartridgeChunks(std::string(kMaxCartridgeBytes - base, 'z')));
  ASSERT_EQ(full.size(), kMaxCartridgeBytes);
  EXPECT_TRUE(ParsePNG(full));
  EXPECT_EQ(testing_support::CodeText(ParsePNG(full + "x").error()), "LIMIT_EXCEEDED");

  // 2048 x 2048 is the largest cover.
  const std::string black = zlibStream(std::string(size_t{2048} * (2048 * 3 + 1), '\0'));
  const Result<PNG> big = ParsePNG(withStream(black, 2048, 2048));
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(big->width, 2048u);

  // The 1024th chunk may be IEND: IHDR, 1021 IDAT, zuLT, IEND.
  const std::string rows = zlibStream(scanlines(3, 2, 3));
  std::vector<Chunk> chunks = {{"IHDR", ihdr(3, 2)}, {"IDAT", rows}};
  // IHDR, the IDAT with the data, then empty IDATs up to 1022 chunks; with zuLT and IEND that is
  // 1024.
  chunks.resize(1022, Chunk{"IDAT", ""});
  chunks.push_back({"zuLT", "p"});
  chunks.push_back({"IEND", ""});
  EXPECT_TRUE(ParsePNG(pngBytes(chunks)));
}

TEST(BuildPNG, InsertsPayloadBeforeIEND) {
  const std::string cover = pngBytes(coverChunks(4, 4, 6));
  const Result<std::string> built = BuildPNG(cover, "the payload");
  ASSERT_TRUE(built) << built.error().message();
  const Result<PNG> parsed = ParsePNG(*built);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->Cover(), cover);
  EXPECT_EQ(parsed->zip, "the payload");

  // The largest payload that fits, and one byte more.
  const std::string fits(kMaxCartridgeBytes - cover.size() - 12, 'p');
  EXPECT_TRUE(BuildPNG(cover, fits));
  EXPECT_EQ(BuildPNG(cover, fits + "p").error().message(),
            "png: LIMIT_EXCEEDED: cartridge exceeds 2097152 bytes");
}

// Structural faults in the cover keep their own messages. A sound PNG outside the profile fails
// with a "producer validation: " prefix but the same code.
TEST(BuildPNG, Rejects) {
  std::vector<Chunk> text = coverChunks();
  text.insert(text.begin() + 1, Chunk{"tEXt", "k"});
  std::vector<Chunk> grey = coverChunks();
  grey[0].data = ihdr(3, 2, 8, 0);
  const struct {
    const char* name;
    std::string cover;
    std::string payload;
    std::string message;
    std::string code;
  } cases[] = {
      {"empty payload", pngBytes(coverChunks()), "", "png: INVALID_ZIP: empty payload", "INVALID_ZIP"},
      {"cartridge as cover", pngBytes(cartridgeChunks()), "p",
       "png: INVALID_CHUNK: cover already contains zuLT", "INVALID_CHUNK"},
      {"not a PNG", "plain text", "p", "png: NOT_PNG: invalid PNG signature", "NOT_PNG"},
      {"broken cover", pngBytes(coverChunks()) + "x", "p",
       "png: INVALID_CHUNK: IEND must be empty and end exactly at EOF", "INVALID_CHUNK"},
      {"text chunk", pngBytes(text), "p",
       "producer validation: png: INVALID_CHUNK: chunk tEXt is outside the v1 cover profile",
       "INVALID_CHUNK"},
      {"grey cover", pngBytes(grey), "p",
       "producer validation: png: INVALID_PNG: IHDR is outside the v1 cover profile", "INVALID_PNG"},
  };
  for (const auto& c : cases) {
    const Result<std::string> got = BuildPNG(c.cover, c.payload);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
    EXPECT_EQ(testing_support::CodeText(got.error()), c.code) << c.name;
  }
}

TEST(CartridgeError, TextAndCode) {
  // The message is the operation, the code text and the detail joined by ": "; unwrap yields the
  // detail alone.
  const platform::Error withCause = Failure(kInvalidZIP, kOpZIP, "stored entry has unequal sizes");
  EXPECT_EQ(withCause.message(), "zip: INVALID_ZIP: stored entry has unequal sizes");
  EXPECT_EQ(withCause.unwrap().message(), "stored entry has unequal sizes");
  // With empty detail text the message ends at the code, and there is no inner error to unwrap.
  const platform::Error bare = errors::Make<platform::Coded>(kNotPNG, "", platform::Error(), "png");
  EXPECT_EQ(bare.message(), "png: NOT_PNG");
  EXPECT_FALSE(bare.unwrap());

  // Wrapping adds a prefix but keeps the code reachable.
  EXPECT_EQ(testing_support::CodeText(errors::Wrap(withCause, "reading x: ")), "INVALID_ZIP");
  // Is matches the sentinel through a wrap by identity, so an error with similar text does not
  // match.
  EXPECT_TRUE(errors::Is(errors::Wrap(ErrOrdinaryPNG(), "cover: "), ErrOrdinaryPNG()));
  EXPECT_FALSE(errors::Is(errors::New("ordinary PNG without an zuLT chunk"), ErrOrdinaryPNG()));  // identity, not text
}

}  // namespace
}  // namespace zul::cartridge
