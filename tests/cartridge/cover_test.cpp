/*
 * Tests NormalizeCover, which turns an arbitrary PNG into a cover. A reference decoder built on
 * libpng reads both the input and the normalized result into RGBA: readStored collects the stored
 * samples and header data, and referenceRGBA expands them. Every decodable image in the pngsuite
 * directory must come out with the same pixels, with colour type 2 when fully opaque and 6
 * otherwise, and with only IHDR, IDAT and IEND chunks. Covers that already conform must come back
 * byte for byte, and bad inputs must fail with exact messages.
 */
#include "cartridge/cover.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cartridge/error.h"
#include "cartridge/fixtures.h"
#include "cartridge/png.h"
#include "platform/fs.h"
#include "support/code_text.h"

namespace zul::cartridge {
namespace {

using namespace fixtures;

// A reference decoder for the comparison: libpng with no conversion but
// unpacking, so the stored samples are turned into 8-bit RGBA here, by the
// rules a cover must keep (palette and transparency looked up, low depths
// scaled, 16-bit samples reduced to their high byte).

struct stored {
  // Filled from the header once libpng has read it; depth is the stored bit depth, not the
  // unpacked one.
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  std::vector<uint8_t> samples;  // unpacked rows, 16-bit samples big-endian
  size_t rowBytes = 0;
  std::vector<png_color> palette;
  // Alpha values from tRNS for the first palette entries; referenceRGBA leaves any later entry at
  // 255.
  std::vector<uint8_t> paletteAlpha;
  // Set only for non-palette images whose tRNS gives a single transparent sample value.
  bool hasKey = false;
  png_color_16 key{};  // the transparent grey or RGB value
};

// Read cursor over the input string; libpng reaches it through the io pointer given to
// png_set_read_fn.
struct source {
  const std::string* data;
  size_t pos;
};

// Called by libpng for each read. pos only advances after the bounds check, so size() - pos cannot
// wrap. A request past the end raises png_error, which jumps back to the active setjmp, and the
// caller returns false.
void readFn(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<source*>(png_get_io_ptr(png));
  if (n > s->data->size() - s->pos) png_error(png, "eof");
  std::memcpy(out, s->data->data() + s->pos, n);
  s->pos += n;
}

// Warning handler that discards libpng warnings. Errors still go through libpng's default handler,
// which longjmps.
void quiet(png_structp, png_const_charp) {}

// A libpng error inside this call jumps back to the setjmp and returns false. Packing spreads 1-,
// 2- and 4-bit samples to one byte each. Interlace handling lets png_read_image return
// deinterlaced rows. png_read_update_info makes the row byte count reflect both settings.
bool readHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Same setjmp pattern as readHeader: a corrupt or truncated data stream yields false instead of
// aborting the test.
bool readRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Fills out from data and returns false on any libpng error. Both libpng structures are destroyed
// whether or not reading succeeded.
bool readStored(const std::string& data, stored* out) {
  source src{&data, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &src, readFn);
  bool ok = readHeader(png, info);
  if (ok) {
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    // IHDR data starts after the 8-byte signature, 4-byte length and 4-byte type, then 4 bytes of
    // width and 4 of height, so the depth byte is at 8 + 4 + 4 + 4 + 4 = 24.
    out->depth = static_cast<uint8_t>(data[24]);  // as stored: unpacking reports 8
    out->colour = png_get_color_type(png, info);
    out->rowBytes = png_get_rowbytes(png, info);
    // One buffer for the whole image; the row pointers below point into it.
    out->samples.resize(out->rowBytes * out->height);
    png_colorp pal = nullptr;
    int n = 0;
    // n is reused for the tRNS count; for palette images that count is how many alpha entries
    // exist.
    if (png_get_PLTE(png, info, &pal, &n) != 0) out->palette.assign(pal, pal + n);
    png_bytep alpha = nullptr;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alpha, &n, &key) != 0) {
      if (out->colour == PNG_COLOR_TYPE_PALETTE) {
        out->paletteAlpha.assign(alpha, alpha + n);
      } else {
        out->hasKey = true;
        out->key = *key;
      }
    }
    // Row pointers at multiples of rowBytes, so png_read_image writes each row in place into
    // samples.
    std::vector<png_bytep> rows(out->height);
    for (size_t y = 0; y < out->height; y++) rows[y] = out->samples.data() + y * out->rowBytes;
    ok = readRows(png, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// Returns an empty vector when libpng cannot decode data; the suite test treats that as failure.
std::vector<uint8_t> referenceRGBA(const std::string& data) {
  stored s;
  if (!readStored(data, &s)) return {};
  // Samples per pixel by colour type: grey (0) and palette (3) have 1, grey with alpha (4) has 2,
  // RGB (2) has 3, RGBA (6) has 4.
  const int channels = s.colour == 0 || s.colour == 3 ? 1 : s.colour == 4 ? 2 : s.colour == 2 ? 3 : 4;
  // After packing, every depth below 16 uses one byte per sample; 16-bit samples stay two bytes,
  // high byte first.
  const int bytes = s.depth == 16 ? 2 : 1;
  std::vector<uint8_t> out;
  for (size_t y = 0; y < s.height; y++) {
    const uint8_t* row = s.samples.data() + y * s.rowBytes;
    for (size_t x = 0; x < s.width; x++) {
      uint32_t v[4];
      for (int c = 0; c < channels; c++) {
        // Byte offset of channel c at pixel x. For example, a 16-bit RGB pixel x = 2, c = 1 starts
        // at (2 * 3 + 1) * 2 = 14.
        const uint8_t* p = row + (x * channels + c) * bytes;
        v[c] = bytes == 2 ? (p[0] << 8 | p[1]) : p[0];
      }
      const auto to8 = [&](uint32_t sample) -> uint8_t {
        if (s.depth == 16) return static_cast<uint8_t>(sample >> 8);
        // Stretches low depths onto 0..255. A 2-bit sample of 2 gives 2 * 255 / 3 = 170, and a
        // 1-bit sample of 1 gives 255. At depth 8 the divisor is 255, so samples pass unchanged.
        return static_cast<uint8_t>(sample * 255 / ((1u << s.depth) - 1));
      };
      uint8_t px[4] = {0, 0, 0, 255};
      switch (s.colour) {
        case 0:
          px[0] = px[1] = px[2] = to8(v[0]);
          // The key is compared with the raw sample before scaling, because tRNS stores it at the
          // image's own depth.
          if (s.hasKey && v[0] == s.key.gray) px[3] = 0;
          break;
        case 2:
          for (int c = 0; c < 3; c++) px[c] = to8(v[c]);
          if (s.hasKey && v[0] == s.key.red && v[1] == s.key.green && v[2] == s.key.blue) px[3] = 0;
          break;
        case 3:
          // Palette indices are looked up, not scaled. at() throws on an index past the palette,
          // which gtest reports as a failure.
          px[0] = s.palette.at(v[0]).red;
          px[1] = s.palette.at(v[0]).green;
          px[2] = s.palette.at(v[0]).blue;
          if (v[0] < s.paletteAlpha.size()) px[3] = s.paletteAlpha[v[0]];
          break;
        case 4:
          px[0] = px[1] = px[2] = to8(v[0]);
          px[3] = to8(v[1]);
          break;
        case 6:
          for (int c = 0; c < 4; c++) px[c] = to8(v[c]);
          break;
      }
      out.insert(out.end(), px, px + 4);
    }
  }
  return out;
}

// The chunk types of a PNG, in order.
std::vector<std::string> chunkTypes(const std::string& png) {
  std::vector<std::string> types;
  // Starts after the 8-byte signature. Each chunk is 4 length bytes, 4 type bytes, the data and a
  // 4-byte CRC, so the next chunk begins 12 + len bytes on. The loop ends once fewer than 12 bytes
  // remain.
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t len = static_cast<uint8_t>(png[pos]) << 24 | static_cast<uint8_t>(png[pos + 1]) << 16 |
                         static_cast<uint8_t>(png[pos + 2]) << 8 | static_cast<uint8_t>(png[pos + 3]);
    types.push_back(png.substr(pos + 4, 4));
    pos += 12 + len;
  }
  return types;
}

// Runs every .png in the suite directory in sorted order. Files whose names start with 'x' must be
// rejected with a coded error; all others must normalize, build and keep their pixels.
TEST(NormalizeCover, EveryDecodableSuiteImage) {
  const std::filesystem::path dir = std::filesystem::path(ZUL_SOURCE_DIR) / "../shared/testdata/pngsuite";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  // Fails at once if the directory is missing or nearly empty, rather than passing with nothing
  // checked.
  ASSERT_GT(files.size(), 150u);
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    // Reads at most 1 << 20 bytes, which is 1 MiB, per file.
    const Result<std::string> data = platform::ReadBoundedFile(path.string(), 1 << 20);
    ASSERT_TRUE(data) << name;
    const Result<std::string> cover = NormalizeCover(*data);
    if (name[0] == 'x') {  // deliberately corrupt
      EXPECT_FALSE(cover) << name;
      if (!cover) {
        // A non-empty code text means the rejection carries one of the cartridge error codes, not
        // just a message.
        EXPECT_NE(testing_support::CodeText(cover.error()), "") << name << ": " << cover.error().message();
      }
      continue;
    }
    ASSERT_TRUE(cover) << name << ": " << cover.error().message();
    // BuildPNG applies producer validation, so a one-byte payload shows the cover meets the
    // cartridge profile.
    const Result<std::string> cartridge = BuildPNG(*cover, "p");
    ASSERT_TRUE(cartridge) << name << ": " << cartridge.error().message();

    const std::vector<uint8_t> want = referenceRGBA(*data);
    ASSERT_FALSE(want.empty()) << name;
    // The cover must decode to exactly the source's RGBA pixels, with no rounding allowed.
    EXPECT_TRUE(referenceRGBA(*cover) == want) << name << ": pixels differ";
    bool opaque = true;
    for (size_t i = 3; i < want.size(); i += 4) opaque = opaque && want[i] == 255;
    // Byte 25 is the colour type, which follows the depth byte at 24. Any alpha below 255 must
    // force RGBA (6); otherwise RGB (2) is expected.
    EXPECT_EQ(static_cast<uint8_t>((*cover)[25]), opaque ? 2 : 6) << name << ": colour type";
    std::vector<std::string> types = chunkTypes(*cover);
    // Collapses runs of equal types, so any number of IDAT chunks compares as a single IDAT.
    types.erase(std::unique(types.begin(), types.end()), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << name;
  }
}

// Covers already in the expected form, 8-bit RGB or RGBA with only the three required chunks, must
// be returned byte for byte.
TEST(NormalizeCover, ConformingCoverComesBackUnchanged) {
  for (uint8_t colour : {2, 6}) {
    const std::string cover = pngBytes(coverChunks(7, 5, colour));
    const Result<std::string> got = NormalizeCover(cover);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, cover);
  }
}

TEST(NormalizeCover, Rejects) {
  std::vector<Chunk> badDepth = coverChunks();
  // A grey image at depth 3, which no PNG colour type allows, so decoding the configuration fails.
  badDepth[0].data = ihdr(3, 2, 3, 0);
  // A 3x2 grey image has rows of 1 filter byte plus 3 samples, 8 bytes in all; the first 3 bytes
  // do not cover even one row.
  const std::string rows = scanlines(3, 2, 1);
  const struct {
    const char* name;
    std::string image;
    std::string message;  // the whole message, or its start when it ends with "..."
  } cases[] = {
      {"too large", std::string(kMaxCartridgeBytes + 1, '\0'),
       "cover: LIMIT_EXCEEDED: file exceeds 2097152 bytes"},
      {"a cartridge", pngBytes(cartridgeChunks()), "cover: INVALID_CHUNK: cover already contains zuLT"},
      {"not a PNG", "GIF89a", "png: NOT_PNG: invalid PNG signature"},
      {"broken framing", pngBytes(coverChunks()) + "x",
       "png: INVALID_CHUNK: IEND must be empty and end exactly at EOF"},
      {"too wide",
       pngBytes({{"IHDR", ihdr(2049, 1, 8, 0)}, {"IDAT", zlibStream(scanlines(2049, 1, 1))}, {"IEND", ""}}),
       "cover: LIMIT_EXCEEDED: invalid or excessive dimensions"},
      {"bit depth 3", pngBytes(badDepth), "cover: INVALID_PNG: cannot decode cover configuration: ..."},
      {"short image data",
       pngBytes({{"IHDR", ihdr(3, 2, 8, 0)}, {"IDAT", zlibStream(rows.substr(0, 3))}, {"IEND", ""}}),
       "cover: INVALID_PNG: cannot decode cover: ..."},
  };
  for (const auto& c : cases) {
    const Result<std::string> got = NormalizeCover(c.image);
    ASSERT_FALSE(got) << c.name;
    const std::string& msg = got.error().message();
    // A message ending in "..." is matched as a prefix, and some further detail must follow it.
    if (c.message.size() > 3 && c.message.substr(c.message.size() - 3) == "...") {
      const std::string prefix = c.message.substr(0, c.message.size() - 3);
      EXPECT_EQ(msg.substr(0, prefix.size()), prefix) << c.name << ": " << msg;
      EXPECT_GT(msg.size(), prefix.size()) << c.name;
    } else {
      EXPECT_EQ(msg, c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace zul::cartridge
