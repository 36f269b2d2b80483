/*
 * Checks SanitizeCSS against a table of raw style sheets and the exact text it must return, then
 * checks its caps on how many rules and declarations survive. An empty expected string means
 * nothing in the input was kept. Selectors, property names and values are accepted only in a
 * narrow lower-case form, and one bad value drops just its own declaration. The limit cases build
 * long sheets in a loop and look for where the output stops.
 */
#include "renderer/css.h"

#include <gtest/gtest.h>

#include <string>

namespace zul::renderer {
namespace {

// One input sheet and the exact output expected; an empty output means the whole input was
// dropped.
struct CSSCase {
  std::string in;
  std::string out;
};

// A rule left with no declarations vanishes too: "p{color:red !important}" gives "", while
// "p{color:red!important;margin:1px}" keeps "p{margin:1px}".
TEST(SanitizeCSS, Rules) {
  const CSSCase cases[] = {
      {"h1 { color : red ; margin: 4px 8px }", "h1{color:red;margin:4px 8px}"},
      {"", ""},
      // Selectors: one element name, class or id only.
      {".note{color:blue}#top{color:navy}", ".note{color:blue}#top{color:navy}"},
      {"div p{color:red}", ""},
      {"p.note{color:red}", ""},
      {"*{color:red}", ""},
      {"H1{color:red}", ""},
      {".Note{color:red}", ""},
      {"@import url(x.css);p{color:red}", ""},
      {"@media print{p{color:red}}", ""},
      {"p{color:red}}q{color:blue}", "p{color:red}q{color:blue}"},
      {"p{{color:red}", ""},
      {"color:red}", ""},
      // A last rule without its closing brace is still a piece.
      {"p{color:red}q{color:blue", "p{color:red}q{color:blue}"},
      // Colours: names in lower case, hexadecimal in lower case.
      {"p{color:RED}", ""},
      {"p{color:#ABC}", ""},
      {"p{color:#abc;background-color:#a0b1c2;border-color:transparent}",
       "p{color:#abc;background-color:#a0b1c2;border-color:transparent}"},
      {"p{color:#abcd}", ""},
      {"p{color:rebeccapurple}", ""},
      // Forbidden characters anywhere in the value.
      {"p{color:red !important}", ""},
      {"p{color:red!important;margin:1px}", "p{margin:1px}"},
      {"p{background-color:url(x)}", ""},
      {"p{color:\"red\"}", ""},
      {"p{color:'red'}", ""},
      {"p{color:re\\64}", ""},
      {"p{color:</style>}", ""},
      {"p{color:\tred}", "p{color:red}"},  // trimmed, not inside
      {"p{margin:1px\t2px}", ""},
      // Pixel lengths and their bounds.
      {"p{font-size:7px}", ""},
      {"p{font-size:8px}", "p{font-size:8px}"},
      {"p{font-size:48px}", "p{font-size:48px}"},
      {"p{font-size:48.0px}", "p{font-size:48.0px}"},
      {"p{font-size:48.01px}", ""},
      {"p{font-size:49px}", ""},
      {"p{font-size:7.99px}", ""},
      {"p{font-size:08px}", ""},
      {"p{font-size:12PX}", ""},
      {"p{margin:0}", ""},
      {"p{margin:0px}", "p{margin:0px}"},
      {"p{margin:1px 2px 3px 4px}", "p{margin:1px 2px 3px 4px}"},
      {"p{margin:1px 2px 3px 4px 5px}", ""},
      {"p{padding:48px}", "p{padding:48px}"},
      {"p{padding:49px}", ""},
      {"p{margin:-1px}", ""},
      {"p{border-width:4px 0px}", "p{border-width:4px 0px}"},
      {"p{border-width:5px}", ""},
      // Keywords and numbers.
      {"p{font-weight:450}", ""},
      {"p{font-weight:400}", "p{font-weight:400}"},
      {"p{font-weight:1000}", ""},
      {"p{font-weight:bold;font-style:italic}", "p{font-weight:bold;font-style:italic}"},
      {"p{line-height:2.6}", ""},
      {"p{line-height:1.5}", "p{line-height:1.5}"},
      {"p{line-height:2.50}", "p{line-height:2.50}"},
      {"p{line-height:.5}", ""},
      {"p{line-height:0.99}", ""},
      {"p{text-align:center;text-align:justify}", "p{text-align:center}"},
      {"p{border-style:dashed;text-decoration:line-through}", "p{border-style:dashed;text-decoration:line-through}"},
      {"p{position:fixed;display:none}", ""},
      {"p{Color:red}", ""},
      {"p{color}", ""},
      {"p{color:}", ""},
      // Comments, including one that joins "/" and "*" when cut.
      {"p{color:/* x */red}", "p{color:red}"},
      {"p{color:red}/* q{color:blue}", "p{color:red}"},
      {"/*a*/p/**/{color:red}", "p{color:red}"},
      {"p{color:red}//**/*q{color:blue}*/", "p{color:red}"},
  };
  // Streaming the input into the failure message tells which table entry failed.
  for (const CSSCase& c : cases) EXPECT_EQ(SanitizeCSS(c.in), c.out) << c.in;
}

TEST(SanitizeCSS, Limits) {
  std::string css;
  // Each round adds an empty "p{}" before a real rule. .r255 survives and .r256 does not, so 256
  // non-empty rules are kept. If the empty rules counted, the cut would fall near .r127.
  for (int i = 0; i < 300; i++) css += "p{}.r" + std::to_string(i) + "{color:red}";
  std::string out = SanitizeCSS(css);
  EXPECT_NE(out.find(".r255{color:red}"), std::string::npos);
  EXPECT_EQ(out.find(".r256{"), std::string::npos);  // the 257th non-empty rule

  std::string body;
  // Forty pairs give eighty declarations, and every position:fixed is dropped.
  for (int i = 0; i < 40; i++) body += "color:blue;position:fixed;";
  std::string rule = SanitizeCSS("p{" + body + "}");
  // One plus the 31 from the loop makes 32 copies. Identical declarations are not merged, and
  // nothing after the 32nd is kept.
  std::string expected = "p{color:blue";
  for (int i = 1; i < 32; i++) expected += ";color:blue";
  EXPECT_EQ(rule, expected + "}");
}

}  // namespace
}  // namespace zul::renderer
