/*
 * Renders a Tool as the zul(1) page in roff with the man macros, section by section: the title
 * line, NAME, SYNOPSIS, DESCRIPTION, one subsection per command with each form's synopsis and
 * options, the global OPTIONS, then FILES, ENVIRONMENT, EXIT STATUS and EXAMPLES. Text passes
 * through esc, either directly or through bold, italic or synopsisLine; the example commands are
 * the exception, because they are stored already escaped. The page is built in memory and returned
 * whole. It fails with no text when the data directory's layout has a directory that
 * layoutDescription does not know, or when an example names a command the Tool lacks.
 */
#include "manual/roff.h"

#include <fmt/format.h>

#include <sstream>

#include "cli/exit_code.h"
#include "storage/data_directory.h"

namespace zul::manual {
namespace {

// Text as roff reads it literally: backslashes and hyphens escaped (every
// hyphen here is a minus sign of an option, a path or a command), and a
// leading control character made ordinary.
std::string esc(std::string_view text) {
  // \e prints a backslash and \- a minus sign, so an option copied from the page keeps its plain
  // hyphen; other characters pass through unchanged.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Only the first character of the whole text is checked. A line beginning with a dot or an
  // apostrophe would be read as a request, and the zero-width \& in front stops that.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Both switch back to roman (\fR) rather than to the font that was in effect before, so they do
// not nest.
std::string bold(std::string_view t) { return "\\fB" + esc(t) + "\\fR"; }
std::string italic(std::string_view t) { return "\\fI" + esc(t) + "\\fR"; }

// A synopsis with its literal words in bold and its placeholders (words in
// capitals) in italics; brackets, bars and dots stay roman.
std::string synopsisLine(const std::string& synopsis) {
  // Words are split on white space and rejoined with single spaces. Within a word, brackets and
  // bars end a part and are copied in roman. A part with any capital letter is italic, so
  // "sha256:HASH" and "COVER.png" are italic whole, while "--fetch" is bold.
  std::istringstream in(synopsis);
  std::string line;
  for (std::string word; in >> word;) {
    if (!line.empty()) line += ' ';
    std::string part;
    auto flush = [&]() {
      if (part.empty()) return;
      bool upper = false;
      for (char c : part) upper = upper || (c >= 'A' && c <= 'Z');
      line += upper ? italic(part) : bold(part);
      part.clear();
    };
    for (char c : word) {
      if (c == '[' || c == ']' || c == '|') {
        flush();
        line += c;
      } else {
        part += c;
      }
    }
    if (part.ends_with("...") && part.size() > 3) {
      part.resize(part.size() - 3);
      flush();
      line += "...";
    }
    flush();
  }
  return line;
}

// Builds one .TP item: the bold option name with its italic value word, when ValueName gives one,
// and then the help. A default that is empty, "false" or "0" is left out; any other default, such
// as "8080", adds " (default: 8080)".
std::string optionItem(const Form& form, const Option& o) {
  std::string head = bold("--" + o.name);
  if (const std::string value = ValueName(form, o); !value.empty()) head += " " + italic(value);
  std::string help = o.help;
  const bool zero = o.def.empty() || o.def == "false" || o.def == "0";
  if (!zero) help += fmt::format(" (default: {})", o.def);
  return ".TP\n" + head + "\n" + esc(help) + "\n";
}

// Builds one .SS subsection per command: its description with a full stop added, then each form as
// a paragraph holding its synopsis. Only forms that have options get an indented (.RS/.RE) list of
// them.
std::string commandSection(const Command& c) {
  std::string out = ".SS " + esc(c.word) + "\n" + esc(c.description) + ".\n";
  for (const Form& f : c.forms) {
    out += ".PP\n" + synopsisLine(f.synopsis) + "\n";
    if (f.options.empty()) continue;
    out += ".RS\n";
    for (const Option& o : f.options) out += optionItem(f, o);
    out += ".RE\n";
  }
  return out;
}

// What each directory of the data directory's layout holds; every layout
// directory must be described here.
Result<std::string> layoutDescription(std::string_view dir) {
  if (dir == "objects/sha256") return std::string("The stored cartridges, each named by the SHA-256 of its bytes");
  if (dir == "indexes") {
    return std::string("The catalogue and the state files: library.json, heads.json, locations.json, browser.json");
  }
  if (dir == "identities") return std::string("The publisher identities seen and trusted (known.json)");
  if (dir == "keys") return std::string("Private identities created in the browser");
  return Fail(fmt::format("the manual does not describe the data directory's {}", dir));
}

Result<std::string> filesSection() {
  std::string out = ".SH FILES\n";
  out += ".TP\n" + italic("$XDG_CONFIG_HOME/zul") + ", " + italic("$HOME/.config/zul") + "\n";
  out += esc("The data directory (the local library) when neither --data-dir nor ZUL_DATA_DIR names one. "
             "It and every directory in it are created owner-only; zul refuses a data directory that "
             "another user owns or that group or others may write.") +
         "\n";
  out += ".TP\n" + italic("DATA/config.json") + "\n" +
         esc("The client configuration, shown and changed by zul config.") + "\n";
  // Entries follow kLayoutDirs order. The first undescribed directory returns its failure and the
  // whole section is dropped.
  for (std::string_view dir : storage::kLayoutDirs) {
    ZUL_ASSIGN_OR_RETURN(std::string what, layoutDescription(dir));
    out += ".TP\n" + italic("DATA/" + std::string(dir) + "/") + "\n" + esc(what) + ".\n";
  }
  out += ".TP\n" + italic("zul-identity.json") + "\n" +
         esc("The private identity that zul keygen writes when --out is not given.") + "\n";
  return out;
}

std::string environmentSection() {
  std::string out = ".SH ENVIRONMENT\n";
  out += ".TP\n" + bold("ZUL_DATA_DIR") + "\n" + esc("The data directory, when --data-dir is not given.") + "\n";
  out += ".TP\n" + bold("XDG_CONFIG_HOME") + "\n" +
         esc("Where the default data directory lives; it must be an absolute path.") + "\n";
  out += ".TP\n" + bold("HOME") + "\n" + esc("Used when XDG_CONFIG_HOME is unset or empty.") + "\n";
  out += ".PP\n" + esc("Proxy variables (http_proxy, https_proxy and the like) are ignored: every connection "
                      "goes directly to the address the configuration allows.") +
         "\n";
  return out;
}

// Joins the names with ", "; an empty span gives an empty string.
std::string codeList(std::span<const Code> codes) {
  std::string out;
  for (Code c : codes) out += (out.empty() ? "" : ", ") + std::string(CodeName(c));
  return out;
}

std::string exitSection() {
  std::string out = ".SH EXIT STATUS\n";
  auto item = [&](int status, const std::string& text) {
    out += ".TP\n" + bold(std::to_string(status)) + "\n" + esc(text) + "\n";
  };
  item(0, "Success, and help requested with --help.");
  item(1, "Failure: an unreadable or unwritable file, a damaged library, a refused configuration change, a "
          "network failure, an unknown option or a bad option value, or "
          "any other error, including every resolution failure whose code is not listed under 3 and 4 (for "
          "example TOFU_REQUIRED, NETWORK_ERROR, or NOT_PNG for a downloaded cartridge); the reason is "
          "printed on standard error.");
  item(2, "Misuse of the command line: --data-dir without a directory, an unknown command, missing or extra "
          "arguments, or an unknown action.");
  // The codes listed under 3 and 4 come from cli::rejectedCodes and cli::unavailableCodes, so
  // these lists follow that mapping without edits here.
  item(3, "Rejected content: inspect, verify or validate found the cartridge invalid (the report says why), "
          "import or unpack was given an invalid cartridge, or resolution refused it with one of " +
              codeList(cli::rejectedCodes()) + ".");
  item(4, "Not available: resolution found nothing to use, with one of " + codeList(cli::unavailableCodes()) +
              ".");
  return out;
}

// Each example must start with a command word of the table.
constexpr std::pair<std::string_view, std::string_view> kExamples[] = {
    {"Create a publication and an identity, pack a signed cartridge and check it:",
     "zul init \\-\\-title \"Field notes\" site\n"
     "zul keygen \\-\\-out identity.json\n"
     "zul pack \\-\\-cover site/cover.png \\-\\-out site.zul.png \\-\\-key identity.json site\n"
     "zul verify site.zul.png"},
    {"Import it into the local library, list the library and check its health:",
     "zul import site.zul.png\nzul library\nzul doctor"},
    {"Make the next edition: in site/manifest.json set \"version\" to 2 and add \"previous_release\" with "
     "\"sha256:\" and the H_png of edition 1 (inspect shows it), change the pages, then pack into a new file "
     "with the same key and import it (ACCEPTED_HEAD); pack ignores --version and --previous-release while "
     "manifest.json exists:",
     "zul inspect site.zul.png\n"
     "zul pack \\-\\-cover site/cover.png \\-\\-out site\\-2.zul.png \\-\\-key identity.json site\n"
     "zul import site\\-2.zul.png"},
    {"Prepare static hosting files for a domain, then check them:",
     "zul publish \\-\\-domain news.example \\-\\-key identity.json \\-\\-out public site.zul.png\n"
     "zul index verify \\-\\-domain news.example public"},
    {"Fetch a publication by address, using a separate data directory:",
     "zul \\-\\-data\\-dir /tmp/zul fetch zul://news.example/front"},
};

// Each example line must be "zul" followed by a command word of the Tool, once global options are
// skipped. A word starting with the escaped dash is taken together with the word after it as its
// value, so "zul \-\-data\-dir /tmp/zul fetch ..." checks "fetch". Any line that fails makes the
// whole page fail.
Result<std::string> examplesSection(const Tool& tool) {
  std::string out = ".SH EXAMPLES\n";
  for (const auto& [text, commands] : kExamples) {
    std::istringstream lines{std::string(commands)};
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string zul, word;
      words >> zul >> word;
      while (word.starts_with("\\-")) words >> word >> word;
      bool known = false;
      for (const Command& c : tool.commands) known = known || c.word == word;
      if (zul != "zul" || !known) return Fail(fmt::format("example names no command: {}", line));
    }
    // The commands bypass esc because they are written with \- already. They sit inside .nf/.fi so
    // that each command keeps its own line.
    out += ".PP\n" + esc(text) + "\n.PP\n.RS\n.nf\n" + std::string(commands) + "\n.fi\n.RE\n";
  }
  return out;
}

}  // namespace

Result<std::string> ManPage(const Tool& tool) {
  // .nh turns off hyphenation and .ad l sets left-only adjustment for the whole page; the date
  // field is left empty.
  std::string out = fmt::format(".TH ZUL 1 \"\" \"zul {}\" \"User Commands\"\n.nh\n.ad l\n", esc(tool.version));
  out += ".SH NAME\nzul \\- " + esc(tool.title) + "\n";
  // The second synopsis line, placed after a line break (.br), is the per-command help form.
  out += ".SH SYNOPSIS\n" + synopsisLine(tool.synopsis) + "\n.br\n" + bold("zul") + " " + italic("COMMAND") +
         " " + bold("--help") + "\n";
  out += ".SH DESCRIPTION\n";
  out += esc("zul makes, checks, stores and shares publications packed as cartridges: PNG images "
             "(.zul.png) that show a cover and carry the publication, signed by its publisher's "
             "Ed25519 identity. It keeps a local library of validated cartridges, resolves zul:// "
             "addresses through local copies, known locations and signed static hosting indexes, and "
             "serves a browser on the loopback interface.") +
         "\n.PP\n";
  out += esc("Global options stand before the command word; each command reads its own options after it. "
             "Options may be written with one or two dashes, and a value may follow as the next argument "
             "or after \"=\". \"zul COMMAND --help\" lists a command's options.") +
         "\n";
  out += ".SH COMMANDS\n";
  for (const Command& c : tool.commands) out += commandSection(c);
  out += ".SH OPTIONS\n";
  for (const GlobalOption& g : tool.globals) {
    out += ".TP\n" + bold(g.name) + (g.value.empty() ? "" : " " + italic(g.value)) + "\n" + esc(g.help) + "\n";
  }
  // The two fallible sections are built last, and a failure in either returns before any page text
  // is returned.
  ZUL_ASSIGN_OR_RETURN(std::string files, filesSection());
  out += files + environmentSection() + exitSection();
  ZUL_ASSIGN_OR_RETURN(std::string examples, examplesSection(tool));
  return out + examples;
}

}  // namespace zul::manual
