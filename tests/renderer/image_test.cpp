#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pages.h"
#include "platform/base64.h"
#include "renderer/engine.h"
#include "renderer/image.h"

namespace zul::renderer {
namespace {

using namespace std::string_literals;
using testing::Body;
using testing::JPEG;
using testing::PNG;

constexpr std::string_view kDecodeWarning = "An image was not loaded or could not be decoded safely";
constexpr std::string_view kPlaceholder = "<span class=\"image-placeholder\">Unsupported image</span>";

// A PNG whose header claims width x height; its pixel data is a 1x1 image's.
std::string ClaimedSize(uint32_t width, uint32_t height) {
  std::string png = PNG(1, 1);
  for (int i = 0; i < 4; i++) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; i++) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// The bytes and type ("png" or "jpeg") of every image's data address in html.
struct Embedded {
  std::string type;
  std::string bytes;
};
std::vector<Embedded> Images(const std::string& html) {
  std::vector<Embedded> out;
  for (size_t at = html.find("src=\"data:image/"); at != std::string::npos;
       at = html.find("src=\"data:image/", at + 1)) {
    size_t type = at + 16, semi = html.find(';', type), comma = html.find(',', semi);
    auto bytes = platform::Base64Decode(html.substr(comma + 1, html.find('"', comma) - comma - 1));
    EXPECT_EQ(html.substr(semi, comma - semi), ";base64");
    out.push_back({html.substr(type, semi - type), bytes.value_or("bad base64")});
  }
  return out;
}

cartridge::RGBAImage Decoded(std::string_view bytes) {
  auto image = decodeImage(bytes, 4096, uint64_t{1} << 30);
  if (!image) ADD_FAILURE() << "does not decode";
  return image.value_or(cartridge::RGBAImage{});
}

// A JPEG with a comment and an Exif segment after its start marker.
std::string WithMetadata(std::string jpeg, std::string_view text) {
  auto segment = [](char marker, std::string_view body) {
    size_t n = body.size() + 2;
    return std::string{'\xff', marker, static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} + std::string(body);
  };
  return jpeg.insert(2, segment('\xfe', text) + segment('\xe1', "Exif\0\0"s + std::string(text)));
}

// An image of the fuzz target's seeds.
std::string Seed(const std::string& name) {
  std::ifstream in(std::string(ZUL_SOURCE_DIR) + "/fuzz/corpus/image/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) ADD_FAILURE() << "missing seed " << name;
  return bytes;
}

// A greyscale JPEG of width x height.
std::string GreyJPEG(uint32_t width, uint32_t height) {
  std::vector<uint8_t> grey(size_t{width} * height);
  for (size_t i = 0; i < grey.size(); i++) grey[i] = static_cast<uint8_t>(i * 13);
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(h, grey.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_GRAY, &out, &size,
                       TJSAMP_GRAY, 90, 0);
  std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : "";
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

// Every image usable in a page reaches it re-encoded and shows exactly the
// pixels its decoding gave: a PNG as a fresh PNG (RGB when opaque), a clean
// YCbCr or grey JPEG as a JPEG rewritten from its coefficients without its
// metadata, and a JPEG the decoder had to patch as a PNG of what it showed.
// (An image that is already exactly what the encoder writes comes out the
// same, byte for byte.)
TEST(Images, DecodedAndReencoded) {
  const std::string hostile = "<script>alert(1)</script>";
  const std::string jpeg = JPEG(64, 48);
  struct {
    std::string name;
    std::string source;  // the reference in the page
    std::string bytes;   // the resource "img/<file>" holds
    std::string type;    // of the data address; empty: placeholder
    uint32_t width = 0;
  } cases[] = {
      {"png", "img/a.png", PNG(3, 2), "png", 3},
      {"png with alpha", "img/a.png", *cartridge::encodePNG(testing::Pixels(7, 5, 40)), "png", 7},
      {"jpeg", "img/a.jpg", JPEG(16, 8), "jpeg", 16},
      {"jpeg named .jpeg", "img/a.jpeg", JPEG(9, 9), "jpeg", 9},
      {"grey jpeg", "img/a.jpg", GreyJPEG(33, 17), "jpeg", 33},
      {"jpeg with metadata", "img/a.jpg", WithMetadata(jpeg, hostile), "jpeg", 64},
      {"progressive jpeg", "img/a.jpg", testing::CompressJPEG(testing::Pixels(40, 24), 80, TJFLAG_PROGRESSIVE),
       "jpeg", 40},
      // Rewrites that read cleanly but would show other pixels: scans that
      // leave coefficient bits out, which the decoder smooths over, and a
      // damaged Huffman table.
      {"progressive jpeg with scans left out", "img/a.jpg", Seed("rewritten-progressive-jpeg"), "png", 0},
      {"jpeg with a damaged code table", "img/a.jpg", Seed("rewritten-damaged-huffman-jpeg"), "png", 0},
      {"truncated jpeg", "img/a.jpg", jpeg.substr(0, jpeg.size() * 2 / 3), "png", 64},
      {"png named .jpg", "img/a.jpg", PNG(5, 1), "png", 5},
      {"widest", "img/a.png", PNG(2048, 1), "png", 2048},
      {"too wide", "img/a.png", PNG(2049, 1), ""},
      {"too tall jpeg", "img/a.jpg", JPEG(1, 2049), ""},
      {"claimed huge", "img/a.png", ClaimedSize(60000, 60000), ""},
      {"gif", "img/a.png", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", ""},
      {"truncated png", "img/a.png", PNG(40, 40).substr(0, 60), ""},
      {"other extension", "img/a.gif", PNG(1, 1), ""},
      {"remote", "https://e.test/img/a.png", PNG(1, 1), ""},
      {"address", "zul://site.test/news/img/a.png", PNG(1, 1), ""},
      {"missing", "img/b.png", PNG(1, 1), ""},
      {"escaping", "../img/a.png", PNG(1, 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = "img/a" + c.source.substr(c.source.rfind('.'));
    auto doc = testing::RenderPage("text", "![alt \"q\"](" + c.source + ")", {{file, c.bytes}});
    ASSERT_TRUE(doc) << doc.error().message();
    if (c.type.empty()) {
      EXPECT_EQ(Body(*doc), "<p>" + std::string(kPlaceholder) + "</p>");
      EXPECT_EQ(doc->warnings, std::vector<std::string>{std::string(kDecodeWarning)});
      continue;
    }
    EXPECT_TRUE(Body(*doc).starts_with("<p><img src=\"data:image/" + c.type + ";base64,")) << Body(*doc);
    EXPECT_TRUE(Body(*doc).ends_with("\" alt=\"alt &#34;q&#34;\"></p>"));
    EXPECT_TRUE(doc->warnings.empty());
    auto images = Images(doc->html);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bytes.find(hostile), std::string::npos);
    EXPECT_EQ(images[0].bytes.find("Exif"), std::string::npos);
    cartridge::RGBAImage shown = Decoded(images[0].bytes), stored = Decoded(c.bytes);
    if (c.width != 0) {
      EXPECT_EQ(shown.width, c.width);
    }
    EXPECT_EQ(shown.width, stored.width);
    EXPECT_EQ(shown.height, stored.height);
    EXPECT_TRUE(shown.pixels == stored.pixels) << "the page shows other pixels";
    if (c.type == "png") {
      EXPECT_EQ(images[0].bytes[25], stored.pixels[3] == 0xff ? 2 : 6) << "colour type";
    }
  }
}

TEST(Images, Budgets) {
  std::string page;
  for (int i = 0; i < 35; i++) page += "![](a.png)";
  auto doc = testing::RenderPage("text", page, {{"a.png", PNG(2, 2)}});
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->warnings, std::vector<std::string>(3, "Image budget exceeded"));

  // Four images of 2,048 x 2,048 use up the decoded pixels; a fifth of one
  // pixel is refused. One image shown again is decoded once.
  const std::string big = PNG(2048, 2048);
  auto pixels = testing::RenderPage("text", "![](a.png)![](b.png)![](c.png)![](a.png)![](d.png)![](one.png)",
                                    {{"a.png", big}, {"b.png", big}, {"c.png", big}, {"d.png", big},
                                     {"one.png", PNG(1, 1)}});
  ASSERT_TRUE(pixels) << pixels.error().message();
  EXPECT_EQ(pixels->warnings, std::vector<std::string>{std::string(kDecodeWarning)});
  EXPECT_EQ(Images(pixels->html).size(), 5u);
}

// One noisy photograph shown 32 times: it is decoded and encoded once, and
// the page holds it only as often as its image bytes allow; the rest are
// placeholders.
TEST(Images, RepeatedPhotographStaysWithinThePageBudget) {
  const std::string photo = testing::NoisyJPEG(2048, 2048, 24, 50);
  ASSERT_GT(photo.size(), 300u << 10);
  std::string page;
  for (int i = 0; i < 32; i++) page += "![p](photo.jpg)\n";
  auto doc = testing::RenderPage("text", page, {{"photo.jpg", photo}});
  ASSERT_TRUE(doc) << doc.error().message();
  auto images = Images(doc->html);
  size_t image_bytes = 0;
  for (const Embedded& image : images) image_bytes += image.bytes.size() * 4 / 3;
  EXPECT_LE(image_bytes, kMaxImageBytes);
  EXPECT_LT(doc->html.size(), kMaxImageBytes + (64u << 10));
  // More than the four that the decoded pixels would allow one by one.
  EXPECT_GT(images.size(), 4u);
  EXPECT_LT(images.size(), 32u);
  EXPECT_EQ(doc->warnings, std::vector<std::string>(32 - images.size(), std::string(kDecodeWarning)));
  std::printf("[ bomb     ] cartridge image %zu bytes, page %zu bytes, %zu of 32 shown\n", photo.size(),
              doc->html.size(), images.size());
}

TEST(Images, StaticAttributes) {
  auto doc = testing::RenderPage(
      "static",
      "<img id=pic class=\"a b\" src=a.png alt='x<y'><img id=pic src=a.png><img id=gone src=none.png>"
      "<p id=gone>p</p><img class=\"bad!\" src=a.png onerror=x>",
      {{"a.png", PNG(1, 1)}});
  ASSERT_TRUE(doc) << doc.error().message();
  std::string body = Body(*doc);
  EXPECT_TRUE(body.starts_with("<img id=\"pic\" class=\"a b\" src=\"data:image/png;base64,")) << body;
  EXPECT_NE(body.find("\" alt=\"x&lt;y\"><img src=\"data:"), std::string::npos) << body;
  // A kept id is used up even when its image fails.
  EXPECT_NE(body.find("Unsupported image</span><p>p</p><img src=\"data:"), std::string::npos) << body;
}

}  // namespace
}  // namespace zul::renderer
