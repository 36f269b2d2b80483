// Cartridges of one page (and any other resources) for the renderer tests,
// packed and parsed with the production code.
#ifndef ZUL_TESTS_RENDERER_PAGES_H_
#define ZUL_TESTS_RENDERER_PAGES_H_

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "cartridge/png_codec.h"
#include "renderer/render.h"
#include "evaluation/cartridge.h"
#include "evaluation/fixtures.h"

namespace zul::renderer::testing {

inline evaluation::Cartridge Make(std::string_view profile, std::string_view entry, std::vector<evaluation::Resource> resources,
                      std::string_view title = "Demo") {
  std::string manifest = R"({"format":1,"protocol":"zul/1","name":"demo","title":")" + std::string(title) +
                         R"(","profile":")" + std::string(profile) + R"(","type":"article","version":1,"entrypoint":")" +
                         std::string(entry) + R"("})";
  auto packed = evaluation::Pack(fixtures::Cover(), manifest, resources, std::nullopt, evaluation::kDeflate);
  if (!packed) {
    ADD_FAILURE() << packed.error().message();
    return {};
  }
  auto parsed = evaluation::Parse(*packed);
  if (!parsed) ADD_FAILURE() << parsed.error().message();
  return parsed.value_or(evaluation::Cartridge{});
}

// Renders the entry page of a cartridge holding page and the extras; the
// page is "index.md" for "text" and "index.html" for "static".
inline Result<Document> RenderPage(std::string_view profile, std::string_view page,
                                   std::vector<evaluation::Resource> extras = {}) {
  std::string name = profile == "text" ? "index.md" : "index.html";
  extras.push_back({name, std::string(page)});
  return Render(Make(profile, name, extras), "");
}

// The text between <body> and </body>.
inline std::string Body(const Document& doc) {
  size_t begin = doc.html.find("<body>");
  size_t end = doc.html.rfind("</body>");
  if (begin == std::string::npos || end == std::string::npos) return "no body: " + doc.html;
  return doc.html.substr(begin + 6, end - begin - 6);
}

// A noisy image of width x height; opaque unless alpha is given.
inline cartridge::RGBAImage Pixels(uint32_t width, uint32_t height, int alpha = 255) {
  cartridge::RGBAImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  for (size_t i = 0; i < image.pixels.size(); i++) {
    image.pixels[i] = i % 4 == 3 ? static_cast<uint8_t>(alpha) : static_cast<uint8_t>(i * 7);
  }
  return image;
}

inline std::string PNG(uint32_t width, uint32_t height) {
  auto png = cartridge::encodePNG(Pixels(width, height));
  if (!png) ADD_FAILURE() << png.error().message();
  return png.value_or("");
}

// A JPEG of image at quality.
inline std::string CompressJPEG(const cartridge::RGBAImage& image, int quality) {
  const uint32_t width = image.width, height = image.height;
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(h, image.pixels.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGBA, &out,
                       &size, TJSAMP_420, quality, 0);
  std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : "";
  if (rc != 0) ADD_FAILURE() << tjGetErrorStr2(h);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

inline std::string JPEG(uint32_t width, uint32_t height) { return CompressJPEG(Pixels(width, height), 80); }

// A photograph's worth of noise: every sample random within amplitude of
// mid-grey, so the JPEG stays large whatever its quality.
inline std::string NoisyJPEG(uint32_t width, uint32_t height, int amplitude, int quality) {
  cartridge::RGBAImage image = Pixels(width, height);
  uint32_t state = 12345;
  for (size_t i = 0; i < image.pixels.size(); i++) {
    state = state * 1103515245u + 12345u;
    if (i % 4 != 3) image.pixels[i] = static_cast<uint8_t>(128 - amplitude + (state >> 16) % (2 * amplitude + 1));
  }
  return CompressJPEG(image, quality);
}

inline std::string Repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += unit;
  return s;
}

// A page and the body it renders to.
struct PageCase {
  std::string page;
  std::string body;
};

inline void ExpectBodies(std::string_view profile, const std::vector<PageCase>& cases) {
  for (const PageCase& c : cases) {
    auto doc = RenderPage(profile, c.page);
    ASSERT_TRUE(doc) << c.page << ": " << doc.error().message();
    EXPECT_EQ(Body(*doc), c.body) << c.page;
  }
}

// A named page and the error it fails with; empty when it renders.
struct OutcomeCase {
  std::string name;
  std::string page;
  std::string error;
};

inline void ExpectOutcomes(std::string_view profile, const std::vector<OutcomeCase>& cases) {
  for (const OutcomeCase& c : cases) {
    auto doc = RenderPage(profile, c.page);
    if (c.error.empty()) {
      EXPECT_TRUE(doc) << c.name << ": " << doc.error().message();
    } else {
      ASSERT_FALSE(doc) << c.name;
      EXPECT_EQ(doc.error().message(), c.error) << c.name;
    }
  }
}

}  // namespace zul::renderer::testing

#endif  // ZUL_TESTS_RENDERER_PAGES_H_
