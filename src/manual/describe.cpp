/*
 * Builds the Tool description that the manual outputs, such as the bash completion script, are
 * made from. Describe parses the program's usage text for its title, version, global options and
 * commands, and checks that the action and synopsis tables name only known commands. Then, for
 * each command or action, it runs the dispatcher with --help while a FlagSet observer captures the
 * declared options. ValueName, ValueKind and OperandWord later read words out of each form's
 * synopsis.
 */
#include "manual/describe.h"

#include <fmt/format.h>

#include <sstream>

#include "cli/dispatch.h"
#include "manual/tables.h"

namespace zul::manual {
namespace {

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  // Only spaces are trimmed, not tabs.
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The first line: "zul — TITLE (VERSION)".
Status readTitle(const std::string& line, Tool* tool) {
  // Example: "zul — Tools (1.2)" gives the title "Tools" and the version "1.2"; the version is the
  // text between the last " (" and the final ")".
  const std::string dash = " \u2014 ";
  const size_t d = line.find(dash);
  const size_t open = line.rfind(" (");
  if (d == std::string::npos || open == std::string::npos || open < d || line.back() != ')') {
    return Fail(fmt::format("unexpected first line of the usage text: {}", line));
  }
  tool->title = line.substr(d + dash.size(), open - d - dash.size());
  tool->version = line.substr(open + 2, line.size() - open - 3);
  return {};
}

// "zul [--data-dir DIRECTORY] [--offline] [--json] <command> ...": the
// bracketed options before the command.
Status readGlobals(const std::string& synopsis, Tool* tool) {
  tool->synopsis = synopsis;
  const size_t end = synopsis.find("<command>");
  if (end == std::string::npos) return Fail("the usage line names no <command>");
  // Only brackets before <command> are read, so bracketed words after it are not taken as globals.
  for (size_t p = synopsis.find('['); p != std::string::npos && p < end; p = synopsis.find('[', p + 1)) {
    const size_t close = synopsis.find(']', p);
    if (close == std::string::npos) return Fail("unbalanced [ in the usage line");
    std::vector<std::string> words = splitWords(synopsis.substr(p + 1, close - p - 1));
    if (words.empty() || words.size() > 2) return Fail("unexpected global option in the usage line");
    // Example: "[--data-dir DIRECTORY]" gives the name "--data-dir" with the value word
    // "DIRECTORY", and "[--offline]" gives a flag with no value word.
    GlobalOption g{words[0], words.size() == 2 ? words[1] : "", ""};
    for (const GlobalEntry& e : globalTable()) {
      if (e.name == g.name) g.help = e.help;
    }
    if (g.help.empty()) return Fail(fmt::format("global option {} has no description", g.name));
    tool->globals.push_back(g);
  }
  return {};
}

// The usage text: its title line, the usage line and the command table.
Status readUsage(const std::string& text, Tool* tool) {
  const std::vector<std::string> lines = splitLines(text);
  if (lines.empty()) return Fail("empty usage text");
  ZUL_RETURN_IF_ERROR(readTitle(lines[0], tool));
  bool in_commands = false;
  for (size_t i = 1; i < lines.size(); i++) {
    const std::string& line = lines[i];
    // The usage line is the trimmed line right after "Usage:"; a "Usage:" on the last line is
    // passed over.
    if (line == "Usage:" && i + 1 < lines.size()) {
      ZUL_RETURN_IF_ERROR(readGlobals(trim(lines[i + 1]), tool));
    } else if (line == "Commands:") {
      in_commands = true;
    } else if (in_commands && line.empty()) {
      // The command table ends at the first empty line after "Commands:".
      in_commands = false;
    } else if (in_commands) {
      const std::string entry = trim(line);
      // Each entry is its command word, then a description after the first space.
      const size_t gap = entry.find(' ');
      if (gap == std::string::npos) return Fail(fmt::format("command without a description: {}", entry));
      tool->commands.push_back(Command{entry.substr(0, gap), trim(entry.substr(gap)), {}, {}});
    }
  }
  if (tool->synopsis.empty() || tool->commands.empty()) return Fail("the usage text lacks its usage line or commands");
  return {};
}

struct Observed {
  bool seen = false;
  std::string usage_line;
  std::vector<Option> options;
};

// The option set a handler declares, asked for by a help request that the
// option parser answers without running the rest of the handler.
Observed askForOptions(const std::string& scratch_dir, const std::string& word, const std::string& action) {
  Observed observed;
  // SetObserver is a static hook, so it is cleared once the run ends; only the first FlagSet
  // reported is kept.
  platform::FlagSet::SetObserver([&observed](const platform::FlagSet& flags) {
    if (observed.seen) return;
    observed = Observed{true, flags.usage_line(), flags.Options()};
  });
  // The scratch data directory and --offline go ahead of the command and --help goes at the end,
  // so the handler's option parser answers the request; its output goes to a discarded stream and
  // its result is ignored.
  cli::Args args = {"--data-dir", scratch_dir, "--offline", word};
  if (!action.empty()) args.push_back(action);
  args.push_back("--help");
  std::ostringstream sink;
  (void)cli::run(args, sink, sink);
  platform::FlagSet::SetObserver(nullptr);
  return observed;
}

Form describeForm(const std::string& scratch_dir, const std::string& word, const std::string& action,
                  bool has_options) {
  Form form{action, "", {}};
  Observed observed;
  // Actions marked as having no options are not run at all, so their option list stays empty.
  if (has_options) observed = askForOptions(scratch_dir, word, action);
  form.options = observed.options;
  // An entry in the synopsis table wins; when several entries match, the last one does.
  for (const SynopsisEntry& e : synopsisTable()) {
    if (e.command == word && e.action == action) form.synopsis = e.synopsis;
  }
  const std::string prefix = "Usage: zul ";
  if (form.synopsis.empty() && observed.usage_line.starts_with(prefix)) {
    // Dropping prefix.size() - 4 bytes keeps "zul " at the front: "Usage: zul x [options]" becomes
    // "zul x [options]".
    form.synopsis = observed.usage_line.substr(prefix.size() - 4);
  }
  if (form.synopsis.empty()) {
    form.synopsis = "zul " + word + (action.empty() ? "" : " " + action) + (form.options.empty() ? "" : " [options]");
  }
  return form;
}

bool knownCommand(const Tool& tool, std::string_view word) {
  for (const Command& c : tool.commands) {
    if (c.word == word) return true;
  }
  return false;
}

bool isUpper(const std::string& s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

bool isDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

std::string stripBrackets(std::string w) {
  while (!w.empty() && w.front() == '[') w.erase(0, 1);
  while (!w.empty() && w.back() == ']') w.pop_back();
  return w;
}

std::vector<std::string> alternatives(const std::string& word) {
  std::vector<std::string> alts;
  size_t start = 0;
  for (size_t bar; (bar = word.find('|', start)) != std::string::npos; start = bar + 1) {
    alts.push_back(word.substr(start, bar - start));
  }
  alts.push_back(word.substr(start));
  return alts;
}

}  // namespace

Result<Tool> Describe(const std::string& scratch_dir) {
  Tool tool;
  ZUL_RETURN_IF_ERROR(readUsage(cli::usageText(), &tool));
  for (const ActionEntry& e : actionTable()) {
    if (!knownCommand(tool, e.command)) return Fail(fmt::format("action table names no command {}", e.command));
  }
  for (const SynopsisEntry& e : synopsisTable()) {
    if (!knownCommand(tool, e.command)) return Fail(fmt::format("synopsis table names no command {}", e.command));
  }
  for (Command& c : tool.commands) {
    for (const ActionEntry& e : actionTable()) {
      if (e.command != c.word) continue;
      c.actions.emplace_back(e.action);
      c.forms.push_back(describeForm(scratch_dir, c.word, std::string(e.action), e.has_options));
    }
    // A command with no actions gets a single form with an empty action, and that form is always
    // probed for options.
    if (c.actions.empty()) c.forms.push_back(describeForm(scratch_dir, c.word, "", true));
  }
  return tool;
}

std::string ValueName(const Form& form, const Option& option) {
  if (option.is_bool) return "";
  const std::vector<std::string> words = splitWords(form.synopsis);
  // The value word is the word after "--name" in the synopsis, with brackets stripped. A word that
  // starts with "-" or is all digits is skipped, so "[--n 10]" falls back to the default for the
  // option's type.
  for (size_t i = 0; i + 1 < words.size(); i++) {
    if (stripBrackets(words[i]) != "--" + option.name) continue;
    const std::string value = stripBrackets(words[i + 1]);
    if (!value.empty() && value[0] != '-' && !isDigits(value)) return value;
  }
  if (option.type_name == "int") return "N";
  if (option.type_name == "string") return "TEXT";
  return "VALUE";
}

std::string ValueKind(const std::string& synopsis_word) {
  std::string word = stripBrackets(synopsis_word);
  // Example: "[FILE|DIR...]" strips to "FILE|DIR" and splits into two alternatives. No png is
  // found, and in the second loop "FILE" is tried first and gives "file".
  if (word.ends_with("...")) word.resize(word.size() - 3);
  const std::vector<std::string> alts = alternatives(word);
  for (const std::string& a : alts) {
    // png wins over every other kind when any alternative ends in .png or starts with CARTRIDGE.
    if (a.ends_with(".png") || a.starts_with("CARTRIDGE")) return "png";
  }
  for (const std::string& a : alts) {
    if (a.find("DIR") != std::string::npos) return "dir";
    const size_t dot = a.find('.');
    if (a.ends_with("FILE") || (dot != std::string::npos && dot > 0 && isUpper(a.substr(0, dot)))) return "file";
  }
  // Several alternatives, each with a lower-case letter and without ':', '/' or '.', become a
  // fixed word list, so "a|b" gives "words:a b". A single alternative with no lower-case letter,
  // or one that looks like a path, empties the result.
  if (alts.size() > 1) {
    std::string words;
    for (const std::string& a : alts) {
      if (a.empty() || isUpper(a) || a.find_first_of(":/.") != std::string::npos) return "";
      words += (words.empty() ? "" : " ") + a;
    }
    return "words:" + words;
  }
  return "";
}

std::string OperandWord(const Form& form) {
  const std::vector<std::string> words = splitWords(form.synopsis);
  // "zul", the command word, and the action word when the form has one.
  const size_t first = form.action.empty() ? 2 : 3;
  if (words.size() <= first) return "";
  const std::string& last = words.back();
  // A last word that is bracketed or starts like an option means the form has no fixed operand.
  if (last.starts_with("[") || last.ends_with("]") || last.starts_with("-")) return "";
  // A last word that directly follows a "--" option is that option's value, not an operand.
  if (words.size() - 1 > first && words[words.size() - 2].starts_with("--")) return "";
  return last;
}

}  // namespace zul::manual
