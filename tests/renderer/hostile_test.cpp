// Hostile pages never yield anything active: every rendered document is
// parsed again and may hold only the frame, the allowed elements, their
// plain attributes and PNG or JPEG data addresses.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <set>
#include <string>
#include <vector>

#include "pages.h"

namespace zul::renderer {
namespace {

// A data address of a re-encoded page image: PNG or JPEG, Base64 only.
bool IsImageAddress(const std::string& value) {
  // The first prefix that matches decides the result. The rest of the value may hold only Base64
  // alphabet characters and "=", so a prefix with nothing after it still passes.
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,"}) {
    if (value.starts_with(prefix)) {
      return value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=",
                                     prefix.size()) == std::string::npos;
    }
  }
  // starts_with is case-sensitive, so "DATA:" or "image/PNG" addresses and any other image type
  // fall through to here.
  return false;
}

using testing::Repeat;

// Elements allowed outside the frame. There is no "a", so a link that survives rendering is
// reported. "img" is listed, but its src is checked on its own.
const std::set<std::string> kBodyElements = {
    "p",    "h1",   "h2",      "h3",     "h4",    "h5",  "h6",    "div",   "span", "section",    "article",
    "header", "footer", "main", "nav",   "blockquote", "pre", "code", "em",  "strong", "b",    "i",
    "s",    "ul",   "ol",      "li",     "dl",    "dt",  "dd",    "hr",    "br",   "table",      "thead",
    "tbody", "tr",  "th",      "td",     "figure", "figcaption", "img"};

// Every problem with the parsed document; empty when it is inert.
std::vector<std::string> Problems(const std::string& html) {
  // Problems are collected rather than returned at the first one, so a single page can report
  // several.
  std::vector<std::string> problems;
  // Gumbo reparses the rendered text by HTML5 rules, so markup that only turns active on reparsing
  // is seen as a real element.
  GumboOutput* out = gumbo_parse(html.c_str());
  // An explicit stack instead of recursion keeps deeply nested output from deepening the checker's
  // own call stack. Visit order does not matter because every problem is collected.
  std::vector<const GumboNode*> stack = {out->document};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    // Comments are the only non-element nodes reported; text nodes carry no markup once parsed.
    if (n->type == GUMBO_NODE_COMMENT) problems.push_back("comment");
    // Only the document and elements have children to push.
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) continue;
    const GumboVector& kids = n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
    for (unsigned i = 0; i < kids.length; i++) stack.push_back(static_cast<const GumboNode*>(kids.data[i]));
    // The document node has no tag or attributes to check, so only its children are queued.
    if (n->type == GUMBO_NODE_DOCUMENT) continue;
    const GumboElement& el = n->v.element;
    // Unknown tags become "?", which is in neither list and so is always reported.
    std::string name = el.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(el.tag);
    bool frame = name == "html" || name == "head" || name == "meta" || name == "title" || name == "style" ||
                 name == "body";
    // Checking the namespace catches SVG or MathML elements whose names match allowed HTML ones,
    // such as an SVG title.
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML) problems.push_back("foreign element " + name);
    if (!frame && !kBodyElements.count(name)) problems.push_back("element " + name);
    // A style or title counts only directly under head. One moved into the body is reported even
    // though its name is allowed.
    if ((name == "style" || name == "title") && n->parent->v.element.tag != GUMBO_TAG_HEAD) {
      problems.push_back(name + " outside the head");
    }
    // Each attribute must match one allowed pair. A td style must be exactly one of two alignment
    // strings, and a meta http-equiv must name Content-Security-Policy.
    for (unsigned i = 0; i < el.attributes.length; i++) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      std::string attr = a->name, value = a->value;
      bool ok = attr == "id" || attr == "class" || attr == "title" || (name == "img" && attr == "alt") ||
                (name == "img" && attr == "src" && IsImageAddress(value)) ||
                (name == "td" && attr == "style" &&
                 (value == "text-align:right" || value == "text-align:center")) ||
                (name == "html" && attr == "lang") || (name == "meta" && (attr == "charset" || attr == "content" ||
                                                                          (attr == "http-equiv" &&
                                                                           value == "Content-Security-Policy")));
      if (!ok) problems.push_back("attribute " + attr + "=" + value + " on " + name);
    }
    // Only a style with a single child is scanned, and that child's text is the whole sheet.
    if (name == "style" && el.children.length == 1) {
      std::string css = static_cast<const GumboNode*>(el.children.data[0])->v.text.text;
      // Author rules follow the base style sheet, which ends with its one
      // media rule.
      size_t author = css.find("@media(prefers-color-scheme:dark)") + 1;
      // author is one past the '@' of the base sheet's media rule, so that '@' is skipped. When
      // the rule is absent, npos + 1 wraps to 0 and the whole sheet is scanned.
      for (std::string_view bad : {"@", "url", "\\", "<", "expression", "!", "\"", "'"}) {
        if (css.find(bad, author) != std::string::npos) {
          problems.push_back("style holds " + std::string(bad));
        }
      }
    }
  }
  // The problem strings are copies, so they outlive the freed parse tree.
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return problems;
}

// Script and event-handler injections, case and nesting tricks, parser breakouts through style,
// noscript, template and CDATA, remote resources, and size bombs at the end. The bombs may be
// refused by the render limits rather than rendered.
const std::vector<std::string> kHostileHTML = {
    "<script>alert(1)</script>", "<SCRIPT>alert(1)</SCRIPT>", "<ScRiPt src=x.js></ScRiPt>",
    "<script/x>alert(1)</script>", "<scr<script>ipt>alert(1)</script>", "<svg><script>alert(1)</script></svg>",
    "<math><mtext><script>alert(1)</script></mtext></math>", "<svg><a xlink:href=\"javascript:x\">a</a></svg>",
    "<img src=x onerror=alert(1)>", "<body onload=alert(1)><p onmouseover=x>t</p>",
    "<a href=\"javascript:alert(1)\" onclick=x>j</a>", "<a href=\"data:text/html,<script>x</script>\">d</a>",
    "<iframe srcdoc=\"<script>x</script>\"></iframe>", "<object data=x></object><embed src=x>",
    "<base href=\"https://e.test/\"><meta http-equiv=refresh content=\"0;url=https://e.test\">",
    "<link rel=stylesheet href=\"https://e.test/x.css\"><link rel=import href=x.html>",
    "<style>@import url(https://e.test/x.css); p{color:red}</style>",
    "<style>p{background-color:url(javascript:x);color:expression(alert(1))}</style>",
    "<style>p{color:red}</style><script>x</script></style><p>after</p>",
    "<style>.a{color:red}</style></head><style>q{color:#abc</style>",
    "<style>p{color:red</style><script>x</script>}</style>",
    "<p style=\"background:url(x)\">s</p>", "<div title=\"&quot;><script>alert(1)</script>\">t</div>",
    "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
    "<xmp><script>x</script></xmp><textarea><script>x</script></textarea>", "<!--<script>x</script>-->",
    "<![CDATA[<script>x</script>]]>", "<template><script>x</script></template>",
    "<form action=\"https://e.test\"><button formaction=x>b</button><input autofocus onfocus=x></form>",
    "<math href=\"javascript:x\">m</math>", "<img src=\"data:image/svg+xml,<svg onload=x>\">",
    "<img src=\"javascript:alert(1)\"><img src=\"https://e.test/x.png\">",
    "<p id=\"x onclick=alert(1)\" class=\"a\" title=\"\" x=y>t</p>", "<td style=\"color:red\">c</td>",
    "<table><td style=\"text-align:right\" onclick=x>c</td></table>", "<video><source src=x></video><audio src=x>",
    "<p>" + Repeat("<a href=x.html>l</a>", 500), Repeat("<div>", 5000) + "deep", Repeat("<b><i>", 3000),
    "<select><option>" + Repeat("<div>", 100), Repeat("<table>", 2000), "<svg>" + Repeat("<g>", 3000),
};

// Raw HTML, dangerous link and image schemes, code spans trying to close their elements, and
// pathological nesting, emphasis and table widths.
const std::vector<std::string> kHostileMarkdown = {
    "<script>alert(1)</script>\n", "a <script>alert(1)</script> b", "<img src=x onerror=alert(1)>",
    "[x](javascript:alert(1))", "[x](<javascript:alert(1)>)", "<javascript:alert(1)>",
    "![x](data:image/png;base64,iVBORw0KGgo=)", "![x](javascript:alert(1))", "[x](data:text/html,<script>)",
    "| <script> | b |\n|---|---|\n| `</td><script>` | <img src=x onerror=y> |\n",
    "`</code><script>x</script>`", "```\n</code></pre><script>x</script>\n```\n",
    "<!-- <script> -->\n\n<style>p{}</style>\n", "[a](x.md \"title onclick=x\")",
    "# <b onclick=x>h</b> {#id onclick=x}", "&lt;script&gt; &#60;script&#62; \\<script\\>",
    Repeat("[l](a.md) ", 500), std::string(50000, '>') + " deep", Repeat("- ", 20000) + "x",
    Repeat("*", 50000) + "x", Repeat("[", 30000) + "x" + Repeat("](y)", 30000), Repeat("| a ", 2000) + "|\n" +
    Repeat("|---", 2000) + "|\n",
};

// Proves the checker flags active content, so a clean result in OutputsAreInert is not empty by
// construction.
TEST(Hostile, CheckerSeesActiveContent) {
  EXPECT_FALSE(Problems("<p onclick=x><script>x</script><a href=y>a</a><img src=\"data:image/svg+xml,x\">").empty());
  // This sheet has no base media rule, so the scan starts at 0 and finds "@" and "url".
  EXPECT_FALSE(Problems("<style>@import url(x)</style>").empty());
}

TEST(Hostile, OutputsAreInert) {
  // Resources every page may reference: a linked sheet holding an @import, and a real PNG so image
  // paths are exercised.
  const std::vector<evaluation::Resource> extras = {{"x.css", "p{color:red}@import url(x)"}, {"a.png", testing::PNG(2, 2)}};
  // A render may be refused only with RenderLimitExceeded. Otherwise each problem becomes its own
  // failure, labelled with the first 80 characters of the page.
  auto check = [&](std::string_view profile, const std::string& page) {
    auto doc = testing::RenderPage(profile, page, extras);
    if (!doc) {
      EXPECT_TRUE(errors::Is(doc.error(), RenderLimitExceeded())) << page.substr(0, 80) << ": "
                                                                  << doc.error().message();
      return;
    }
    for (const std::string& p : Problems(doc->html)) ADD_FAILURE() << page.substr(0, 80) << ": " << p;
  };
  // HTML pages go through the "static" profile and Markdown through "text".
  for (const std::string& page : kHostileHTML) check("static", page);
  for (const std::string& page : kHostileMarkdown) check("text", page);
}

}  // namespace
}  // namespace zul::renderer
