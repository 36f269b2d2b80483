/*
 * Tests that Render wraps a page's body in a fixed HTML frame, picks which resource of a cartridge
 * to render, enforces the source size limit, and reports links through DocumentJson. The helpers
 * in pages.h pack and parse each cartridge with production code, so every test reaches Render
 * through a real parsed cartridge. Body strips the frame, so most checks compare only the rendered
 * content.
 */
#include "renderer/render.h"

#include <gtest/gtest.h>

#include "pages.h"
#include "platform/json.h"

namespace zul::renderer {
namespace {

using testing::Body;
using testing::Make;
using testing::RenderPage;

TEST(Render, FrameAroundTheBody) {
  // The title is spliced unescaped into the manifest JSON, so the backslash-quote pairs act as
  // JSON escapes and the decoded title is A <b> & "c"; the expected title tag shows each of <, >,
  // & and the quotes escaped, the quotes as &#34;.
  evaluation::Cartridge c = Make("text", "index.md", {{"index.md", "hi"}}, "A <b> & \\\"c\\\"");
  auto doc = Render(c, "");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE(doc->html.starts_with(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; script-src 'none'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
      "form-action 'none'; frame-src 'none'; img-src data:; style-src 'unsafe-inline'\"><title>A &lt;b&gt; &amp; "
      "&#34;c&#34;</title><style>:root{color-scheme:light dark;"));
  EXPECT_TRUE(doc->html.ends_with(
      "@media(prefers-color-scheme:dark){body{background:#171717;color:#eee}}</style></head><body><p>hi</p></body>"
      "</html>"));
  // With no links the JSON holds null for links but an empty array for warnings.
  EXPECT_EQ(platform::WriteJson(DocumentJson(*doc), platform::JsonStyle::kCompact), R"({"links":null,"warnings":[]})");
}

TEST(Render, SelectsThePage) {
  evaluation::Cartridge text = Make("text", "index.md",
                        {{"index.md", "entry"}, {"docs/b.md", "other"}, {"p.html", "<p>x"}, {"notes.txt", "x"}});
  struct {
    std::string file;
    std::string error;  // empty: renders
    std::string body;
  } cases[] = {
      {"", "", "<p>entry</p>"},
      {"docs/b.md", "", "<p>other</p>"},
      {"manifest.json", "FILE_NOT_FOUND: resource is outside the selected cartridge", ""},
      {"missing.md", "FILE_NOT_FOUND: resource is outside the selected cartridge", ""},
      {"p.html", "UNSUPPORTED_PROFILE: resource is not a readable page in the declared profile", ""},
      {"notes.txt", "UNSUPPORTED_PROFILE: resource is not a readable page in the declared profile", ""},
  };
  // An empty file name renders the manifest's entrypoint. manifest.json and an unknown name both
  // fail as outside the cartridge, while existing resources that are not Markdown fail as
  // unreadable in the text profile.
  for (const auto& c : cases) {
    auto doc = Render(text, c.file);
    if (c.error.empty()) {
      ASSERT_TRUE(doc) << c.file << ": " << doc.error().message();
      EXPECT_EQ(Body(*doc), c.body) << c.file;
    } else {
      ASSERT_FALSE(doc) << c.file;
      EXPECT_EQ(doc.error().message(), c.error) << c.file;
    }
  }
  // The static profile rejects a Markdown page in the same way, so what counts as readable follows
  // the declared profile, not only whether the file exists.
  evaluation::Cartridge site = Make("static", "index.html", {{"index.html", "<p>x"}, {"a.md", "x"}});
  EXPECT_EQ(Render(site, "a.md").error().message(),
            "UNSUPPORTED_PROFILE: resource is not a readable page in the declared profile");
  // A default-constructed Cartridge fails with a plain message that has no code prefix.
  EXPECT_EQ(Render(evaluation::Cartridge{}, "").error().message(), "invalid cartridge state");
}

TEST(Render, SourceBudget) {
  // 262144 bytes is exactly 256 KiB (256 × 1024); this size renders and one more byte fails, so
  // the limit is inclusive.
  std::string page(262144, 'a');
  auto doc = RenderPage("text", page);
  ASSERT_TRUE(doc) << doc.error().message();
  auto over = RenderPage("text", page + "a");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "RENDER_LIMIT_EXCEEDED: source exceeds 256 KiB");
  // errors::Is confirms that the failure matches RenderLimitExceeded as a kind, not only by its
  // message text.
  EXPECT_TRUE(errors::Is(over.error(), RenderLimitExceeded()));
}

TEST(Render, LinksInJSON) {
  // The four destinations are relative, https, zul and plain http. Only the http one becomes
  // unavailable, and its JSON entry leaves out destination; the #x fragment is kept as written.
  auto doc = RenderPage("text", "[a](b.md#x) [c](https://e.test/) [d](zul://site.test/news) [e](http://x/)");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(platform::WriteJson(DocumentJson(*doc), platform::JsonStyle::kCompact),
            R"({"links":[{"number":1,"label":"a","destination":"b.md#x","kind":"internal"},)"
            R"({"number":2,"label":"c","destination":"https://e.test/","kind":"external-https"},)"
            R"({"number":3,"label":"d","destination":"zul://site.test/news","kind":"zul"},)"
            R"({"number":4,"label":"e","kind":"unavailable"}],"warnings":[]})");
}

}  // namespace
}  // namespace zul::renderer
