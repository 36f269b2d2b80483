/*
 * Checks the static HTML profile: which elements and attributes survive, how links become numbered
 * spans, how inline and linked style sheets are gathered and sanitized into the head, and the
 * budgets that refuse a page. ExpectBodies compares rendered bodies with expected text, and
 * ExpectOutcomes compares refusal messages. StyleSheets builds whole cartridges so it can control
 * page paths and linked files.
 */
#include <gtest/gtest.h>

#include <string>

#include "pages.h"
#include "renderer/engine.h"
#include "renderer/html_tree.h"

namespace zul::renderer {
namespace {

using testing::Body;
using testing::ExpectBodies;
using testing::ExpectOutcomes;
using testing::RenderPage;
using testing::Repeat;

// Dropped elements lose their content, as with u, small, script and form. A p inside svg is kept
// because the parser leaves foreign content at p. An id survives only in lower case and only the
// first time. A class with a doubled space or "<" is dropped whole. Links become numbered spans
// holding only their text, even without an href or with a javascript one.
TEST(StaticHTML, AllowList) {
  ExpectBodies("static", {
      {"<h1>T</h1><p>a <em>b</em> <u>gone</u> <small>gone</small></p>", "<h1>T</h1><p>a <em>b</em>  </p>"},
      {"<script>alert(1)</script><iframe src=x>f</iframe><form><p>in form</p></form><p>kept",
       "<p>kept</p>"},
      {"<SCRIPT>x</SCRIPT><svg><script>x</script><p>y</p></svg><math><mi>m</mi></math>", "<p>y</p>"},
      {"<p onclick=\"x()\" style=\"color:red\" id=\"top\" class=\"a b\" title='say \"hi\"'>t</p>",
       "<p id=\"top\" class=\"a b\" title=\"say &#34;hi&#34;\">t</p>"},
      {"<p id=Top>a</p><p id=top>b</p><p id=top>c</p><p class=\"a  b\">d</p><p class=\"x<y\">e</p>",
       "<p>a</p><p id=\"top\">b</p><p>c</p><p>d</p><p>e</p>"},
      {"<p>a<br>b<hr></p>", "<p>a<br>b</p><hr><p></p>"},
      {"<ul><li>1<li>2</ul><table><tr><td>c</td></tr></table>",
       "<ul><li>1</li><li>2</li></ul><table><tbody><tr><td>c</td></tr></tbody></table>"},
      {"<p>&lt;b&gt; &amp;amp; &quot;</p>", "<p>&lt;b&gt; &amp;amp; &#34;</p>"},
      // Text in the head is written into the body; the page title is dropped.
      {"<html><head> <title>T</title> </head><body>b</body></html>", "  b"},
      {"<!-- comment --><!doctype html><template><p>t</p></template>x", "x"},
      {"<a href=\"b.html\">the <em>link</em> <img src=\"i.png\"></a>",
       "<span class=\"cartridge-link\" id=\"zul-link-1\">[1] the link</span>"},
      {"<a>no href</a><a href=\"javascript:alert(1)\">js</a>",
       "<span class=\"cartridge-link\" id=\"zul-link-1\">[1] no href</span>"
       "<span class=\"cartridge-link\" id=\"zul-link-2\">[2] js</span>"},
  });
}

TEST(StaticHTML, LinksAndImagesInsideLinks) {
  // The image inside the first link is never loaded, and the javascript link is still counted.
  auto doc = RenderPage("static", "<a href=\"#x\"><img src=\"a.png\"></a><a href=\"javascript:x\">j</a>");
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->links.size(), 2u);
  // "#x" is resolved against the page's own path, index.html.
  EXPECT_EQ(doc->links[0].destination, "index.html#x");
  EXPECT_EQ(doc->links[1].kind, "unavailable");
  EXPECT_TRUE(doc->warnings.empty());  // the image inside the link was never loaded
}

// big.css is one byte over 256 KiB and notes.txt holds the same rules as site.css, yet both are
// refused. Rel must be exactly "stylesheet", and any other spelling is ignored without a warning.
// A style in the body is still gathered into the head, in page order.
TEST(StaticHTML, StyleSheets) {
  const std::string sheet = "p{color:red;position:fixed}";
  struct {
    std::string page;
    std::string file;  // the page's path
    std::string css;   // author CSS expected in the head
    std::vector<std::string> warnings;
  } cases[] = {
      {"<style>h1{color:blue} div p{color:red}</style>", "index.html", "h1{color:blue}", {}},
      {"<link rel=\"stylesheet\" href=\"site.css\">", "index.html", "p{color:red}", {}},
      {"<link rel=\"stylesheet\" href=\"site.css\">", "docs/page.html", "p{color:red}", {}},
      {"<link rel=\"stylesheet\" href=\"/site.css\">", "index.html", "", {"A stylesheet reference was not loaded"}},
      {"<link rel=\"stylesheet\" href=\"none.css\">", "index.html", "", {"A stylesheet reference was not loaded"}},
      {"<link rel=\"stylesheet\" href=\"big.css\">", "index.html", "", {"A stylesheet reference was not loaded"}},
      {"<link rel=\"stylesheet\" href=\"notes.txt\">", "index.html", "", {"A stylesheet reference was not loaded"}},
      {"<link rel=\"Stylesheet\" href=\"site.css\"><link rel=\"stylesheet alternate\" href=\"site.css\">",
       "index.html", "", {}},
      {"<style>p{color:red}</style><body><style>q{color:blue}</style>", "index.html", "p{color:red}q{color:blue}", {}},
  };
  for (const auto& c : cases) {
    evaluation::Cartridge cart = testing::Make("static", c.file,
                                   {{c.file, c.page},
                                    {"site.css", sheet},
                                    {"big.css", std::string(262145, ' ')},
                                    {"notes.txt", sheet}});
    auto doc = Render(cart, "");
    ASSERT_TRUE(doc) << c.page << ": " << doc.error().message();
    // The base sheet's closing text right before the author CSS pins that CSS as the exact tail of
    // the style element.
    EXPECT_NE(doc->html.find("{background:#171717;color:#eee}}" + c.css + "</style>"), std::string::npos)
        << c.page;
    EXPECT_EQ(doc->warnings, c.warnings) << c.page;
  }
}

// One sheet linked again and again is read only while the page's linked
// sheets stay within their total; the rest are not loaded.
TEST(StaticHTML, LinkedSheetsStayWithinTheirTotal) {
  // The loop stops once the sheet reaches 200,000 bytes, so its size is slightly above that.
  std::string sheet;
  while (sheet.size() < 200000) sheet += "p{color:red;margin:1px 2px 3px 4px}\n";
  auto doc = testing::RenderPage("static", Repeat("<link rel=stylesheet href=site.css>", 4000),
                                 {{"site.css", sheet}});
  ASSERT_TRUE(doc) << doc.error().message();
  // Each link counts the full sheet again, so only whole copies that fit the total are read, by
  // integer division. Every later link gets a warning.
  const size_t loaded = kMaxLinkedStyles / sheet.size();
  EXPECT_EQ(doc->warnings, std::vector<std::string>(4000 - loaded, "A stylesheet reference was not loaded"));
  // The page stays under the linked-style total plus a 64 KiB margin for the rest of the document.
  EXPECT_LT(doc->html.size(), kMaxLinkedStyles + (64u << 10));
}

TEST(StaticHTML, Budgets) {
  const std::string nodeError = "RENDER_LIMIT_EXCEEDED: rendered node or depth budget exceeded";
  // Four frame nodes plus a p and its text for each of 2046 paragraphs make 4096; a trailing "y"
  // adds a 4097th. The form plus kMaxStartTags italics is one start tag over the limit. Forty html
  // tags of 500 attributes exceed the page's total even though the parser merges them into one
  // element. Spaces inside quoted values do not count as attributes, so exactly kMaxTagAttributes
  // quoted attributes pass.
  ExpectOutcomes("static", {
      {"128 links", Repeat("<a href=x.html>l</a>", 128), ""},
      {"129 links", Repeat("<a href=x.html>l</a>", 129), "RENDER_LIMIT_EXCEEDED: link budget exceeded"},
      // document, html, body, the divs and the text: depth 32, then 33.
      {"depth 32", Repeat("<div>", 28) + "x", ""},
      {"depth 33", Repeat("<div>", 29) + "x", nodeError},
      // document, html, head, body, then p and its text per paragraph.
      {"4096 nodes", Repeat("<p>x</p>", 2046), ""},
      {"4097 nodes", Repeat("<p>x</p>", 2046) + "y", nodeError},
      // Beyond what the budgets can use, refused before the parser runs.
      {"deep nesting", Repeat("<ul><li>", 30000), nodeError},
      {"start tags", "<form>" + Repeat("<i>", kMaxStartTags) + "</form>", nodeError},
      {"attributes of one tag", "<p" + Repeat(" a", kMaxTagAttributes + 1) + ">", nodeError},
      {"attributes of a page", Repeat("<html" + Repeat(" b", 500) + ">", 40), nodeError},
      {"quoted attributes", "<p" + Repeat(" t=\"a b c d\"", kMaxTagAttributes) + ">x", ""},
  });
}

}  // namespace
}  // namespace zul::renderer
