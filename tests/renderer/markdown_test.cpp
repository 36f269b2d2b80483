#include <gtest/gtest.h>

#include <string>

#include "pages.h"

using namespace std::string_literals;

namespace zul::renderer {
namespace {

using testing::Body;
using testing::ExpectBodies;
using testing::ExpectOutcomes;
using testing::RenderPage;
using testing::Repeat;

TEST(Markdown, Elements) {
  ExpectBodies("text", {
      {"# Title\n\nSome text.\n\n```sh\na < b\n  c\n```\n",
       "<h1>Title</h1><p>Some text.</p><pre><code>a &lt; b\n  c\n</code></pre>"},
      {"    indented\n    code\n", "<pre><code>indented\ncode\n</code></pre>"},
      {"###### six\n\nsetext\n---\n", "<h6>six</h6><h2>setext</h2>"},
      {"a\n\n***\n\nb", "<p>a</p><hr><p>b</p>"},
      {"> quoted\n", "<blockquote><p>quoted</p></blockquote>"},
      {"- a\n- b\n\n3. c\n4) d\n", "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol><ol><li>d</li></ol>"},
      {"*e* **s** `c<d`", "<p><em>e</em> <strong>s</strong> <code>c&lt;d</code></p>"},
      {"line one\nline two  \nthree\\\nfour", "<p>line one\nline two<br>three<br>four</p>"},
      // Raw HTML is shown as its source text.
      {"<script>alert(1)</script>\n", "&lt;script&gt;alert(1)&lt;/script&gt;\n"},
      {"<div>\n*x*\n</div>\n", "&lt;div&gt;\n*x*\n&lt;/div&gt;\n"},
      {"a <b onclick=\"x\">b</b>", "<p>a &lt;b onclick=&#34;x&#34;&gt;b&lt;/b&gt;</p>"},
      // Extensions other than tables stay plain text.
      {"~~gone~~ www.example.test https://example.test - [ ] task",
       "<p>~~gone~~ www.example.test https://example.test - [ ] task</p>"},
      // Text exactly as typed: escapes and character references kept.
      {"\\*not em\\* &amp; &copy; &#42;", "<p>\\*not em\\* &amp;amp; &amp;copy; &amp;#42;</p>"},
      {"'quote' \"double\"", "<p>&#39;quote&#39; &#34;double&#34;</p>"},
  });
}

TEST(Markdown, SourceTextOnEveryLine) {
  // Continuation lines lose their indentation and quote markers before the
  // parser numbers columns; the text must still come from the right place.
  ExpectBodies("text", {
      {"first \\*\n   second \\_ *em* \\#\n", "<p>first \\*\nsecond \\_ <em>em</em> \\#</p>"},
      {"> quote \\*\nlazy \\* line\n> back \\*\n", "<blockquote><p>quote \\*\nlazy \\* line\nback \\*</p></blockquote>"},
      {"- item \\*\n  more \\*\n\n  > deep \\*\n  > er \\*\n",
       "<ul><li><p>item \\*\nmore \\*</p><blockquote><p>deep \\*\ner \\*</p></blockquote></li></ul>"},
      {"   # heading \\# &amp;\n", "<h1>heading \\# &amp;amp;</h1>"},
      {"a\tb \\*", "<p>a\tb \\*</p>"},
  });
}

TEST(Markdown, SourceTextWhereTheParserCountsOtherwise) {
  // The parser counts a NUL as the three bytes of U+FFFD, puts the
  // delimiters left over from emphasis and a lone backtick string at the
  // wrong columns, and decodes character references: every cut must still
  // be the node's own text, and a NUL shows as the parser shows it.
  ExpectBodies("text", {
      {"\0 *e* x&amp; rest *f* z"s, "<p>\xEF\xBF\xBD <em>e</em> x&amp;amp; rest <em>f</em> z</p>"},
      {"a\0b\0c *g* &amp;"s, "<p>a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c <em>g</em> &amp;amp;</p>"},
      {"**a*** &amp;amp; \\* c", "<p><strong>a</strong>* &amp;amp;amp; \\* c</p>"},
      {"a *****b** c \\&", "<p>a ***<strong>b</strong> c \\&amp;</p>"},
      {"`` a ` \\* b", "<p>`` a ` \\* b</p>"},
      {"&bogus; &#0; &#x110000; &am\\p;", "<p>&amp;bogus; &amp;#0; &amp;#x110000; &amp;am\\p;</p>"},
  });
}

TEST(Markdown, Tables) {
  ExpectBodies("text", {
      {"| l | c | r | n |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n",
       "<table><thead><td>l</td><td style=\"text-align:center\">c</td><td style=\"text-align:right\">r</td>"
       "<td>n</td></thead><tr><td>1</td><td style=\"text-align:center\">2</td><td style=\"text-align:right\">3</td>"
       "<td>4</td></tr></table>"},
      // Escaped pipes shift the parser's columns inside a cell.
      {"| a | b |\n|---|---|\n| x \\| y \\* | `p\\|q` z \\* |\n|   \\|\\|lead | *e* \\| f |\n",
       "<table><thead><td>a</td><td>b</td></thead><tr><td>x \\| y \\*</td><td><code>p|q</code> z \\*</td></tr>"
       "<tr><td>\\|\\|lead</td><td><em>e</em> \\| f</td></tr></table>"},
      // An escaped backslash before an escaped pipe: the cell reads "\|".
      {"| a |\n|---|\n| \\\\| x &amp; |\n",
       "<table><thead><td>a</td></thead><tr><td>\\\\| x &amp;amp;</td></tr></table>"},
      {"| a | b |\n|---|---|\n| **a*** \\| &amp; | \0 \\* |\n"s,
       "<table><thead><td>a</td><td>b</td></thead><tr><td><strong>a</strong>* \\| &amp;amp;</td>"
       "<td>\xEF\xBF\xBD \\*</td></tr></table>"},
      {"> | a |\n> |---|\n> | \\| b |\n",
       "<blockquote><table><thead><td>a</td></thead><tr><td>\\| b</td></tr></table></blockquote>"},
  });
}

TEST(Markdown, Links) {
  auto doc = RenderPage("text",
                        "[the *guide*](docs/a.md) <https://e.test/x> <me@e.test> [ref][r] ![](x.png \"t\")\n\n"
                        "[r]: https://e.test/r\n");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(Body(*doc),
            "<p><span class=\"cartridge-link\" id=\"zul-link-1\">[1] the <em>guide</em></span> "
            "<span class=\"cartridge-link\" id=\"zul-link-2\">[2] </span> "
            "<span class=\"cartridge-link\" id=\"zul-link-3\">[3] </span> "
            "<span class=\"cartridge-link\" id=\"zul-link-4\">[4] ref</span> "
            "<span class=\"image-placeholder\">Unsupported image</span></p>");
  ASSERT_EQ(doc->links.size(), 4u);
  EXPECT_EQ(doc->links[0].label, "the guide");
  EXPECT_EQ(doc->links[0].destination, "docs/a.md");
  EXPECT_EQ(doc->links[0].kind, "internal");
  EXPECT_EQ(doc->links[1].label, "https://e.test/x");
  EXPECT_EQ(doc->links[1].kind, "external-https");
  EXPECT_EQ(doc->links[2].label, "me@e.test");
  EXPECT_EQ(doc->links[2].kind, "unavailable");
  EXPECT_EQ(doc->links[2].destination, "");
  EXPECT_EQ(doc->links[3].destination, "https://e.test/r");
  EXPECT_EQ(doc->warnings, std::vector<std::string>{"An image was not loaded or could not be decoded safely"});
}

TEST(Markdown, Budgets) {
  ExpectOutcomes("text", {
      {"128 links", Repeat("[l](a.md) ", 128), ""},
      {"129 links", Repeat("[l](a.md) ", 129), "RENDER_LIMIT_EXCEEDED: link budget exceeded"},
      {"129 automatic links", Repeat("<https://e.test> ", 129), "RENDER_LIMIT_EXCEEDED: link budget exceeded"},
      {"129 empty links", Repeat("[](a.md)", 129), "RENDER_LIMIT_EXCEEDED: link budget exceeded"},
      // The document, the quotes, the paragraph and its text: depth 32, then 33.
      {"depth 32", std::string(29, '>') + " x", ""},
      {"depth 33", std::string(30, '>') + " x", "RENDER_LIMIT_EXCEEDED: rendered node or depth budget exceeded"},
      {"deep nesting", std::string(100000, '>') + " x", "RENDER_LIMIT_EXCEEDED: rendered node or depth budget exceeded"},
      {"deep lists", Repeat("- ", 50000) + "x", "RENDER_LIMIT_EXCEEDED: rendered node or depth budget exceeded"},
      // The document, the paragraph and three nodes per "*a* " (emphasis,
      // its text, the space): 4,096 nodes, then 4,097.
      {"4096 nodes", Repeat("*a* ", 1364) + "*a*", ""},
      {"4097 nodes", Repeat("*a* ", 1365) + "b", "RENDER_LIMIT_EXCEEDED: rendered node or depth budget exceeded"},
  });
}

}  // namespace
}  // namespace zul::renderer
