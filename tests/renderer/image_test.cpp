#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "pages.h"
#include "platform/base64.h"

namespace zul::renderer {
namespace {

using testing::Body;
using testing::JPEG;
using testing::PNG;

constexpr std::string_view kDecodeWarning = "An image was not loaded or could not be decoded safely";
constexpr std::string_view kPlaceholder = "<span class=\"image-placeholder\">Unsupported image</span>";
constexpr std::string_view kDataPrefix = "data:image/png;base64,";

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

// The pixels of the first image's data address in html.
Result<cartridge::RGBAImage> FirstImage(const std::string& html) {
  size_t at = html.find(kDataPrefix);
  if (at == std::string::npos) return Fail("no data address");
  at += kDataPrefix.size();
  auto png = platform::Base64Decode(html.substr(at, html.find('"', at) - at));
  if (!png) return Fail("bad base64");
  return cartridge::decodePNG(*png, 4096);
}

TEST(Images, DecodedAndReencoded) {
  struct {
    std::string name;
    std::string source;  // the reference in the page
    std::string bytes;   // the resource "img/<file>" holds
    uint32_t width;      // of the decoded image; 0: placeholder
  } cases[] = {
      {"png", "img/a.png", PNG(3, 2), 3},
      {"jpeg", "img/a.jpg", JPEG(16, 8), 16},
      {"jpeg named .jpeg", "img/a.jpeg", JPEG(9, 9), 9},
      {"png named .jpg", "img/a.jpg", PNG(5, 1), 5},
      {"widest", "img/a.png", PNG(2048, 1), 2048},
      {"too wide", "img/a.png", PNG(2049, 1), 0},
      {"too tall jpeg", "img/a.jpg", JPEG(1, 2049), 0},
      {"claimed huge", "img/a.png", ClaimedSize(60000, 60000), 0},
      {"gif", "img/a.png", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", 0},
      {"truncated png", "img/a.png", PNG(40, 40).substr(0, 60), 0},
      {"other extension", "img/a.gif", PNG(1, 1), 0},
      {"remote", "https://e.test/img/a.png", PNG(1, 1), 0},
      {"address", "zul://site.test/news/img/a.png", PNG(1, 1), 0},
      {"missing", "img/b.png", PNG(1, 1), 0},
      {"escaping", "../img/a.png", PNG(1, 1), 0},
  };
  for (const auto& c : cases) {
    std::string file = "img/a" + c.source.substr(c.source.rfind('.'));
    auto doc = testing::RenderPage("text", "![alt \"q\"](" + c.source + ")", {{file, c.bytes}});
    ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
    if (c.width == 0) {
      EXPECT_EQ(Body(*doc), "<p>" + std::string(kPlaceholder) + "</p>") << c.name;
      EXPECT_EQ(doc->warnings, std::vector<std::string>{std::string(kDecodeWarning)}) << c.name;
      continue;
    }
    EXPECT_TRUE(Body(*doc).starts_with("<p><img src=\"data:image/png;base64,")) << c.name;
    EXPECT_TRUE(Body(*doc).ends_with("\" alt=\"alt &#34;q&#34;\"></p>")) << c.name;
    auto image = FirstImage(doc->html);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message();
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_TRUE(doc->warnings.empty()) << c.name;
  }
}

TEST(Images, Budgets) {
  std::string page;
  for (int i = 0; i < 35; i++) page += "![](a.png)";
  auto doc = testing::RenderPage("text", page, {{"a.png", PNG(2, 2)}});
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->warnings, std::vector<std::string>(3, "Image budget exceeded"));

  // Four images of 2,048 x 2,048 use up the decoded pixels; a fifth of one
  // pixel is refused.
  auto pixels = testing::RenderPage("text", "![](big.png)![](big.png)![](big.png)![](big.png)![](one.png)",
                                    {{"big.png", PNG(2048, 2048)}, {"one.png", PNG(1, 1)}});
  ASSERT_TRUE(pixels) << pixels.error().message();
  EXPECT_EQ(pixels->warnings, std::vector<std::string>{std::string(kDecodeWarning)});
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
