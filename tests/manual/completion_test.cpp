// The bash completion, sourced into bash and driven as bash drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/dispatch.h"
#include "manual/completion.h"
#include "manual_support.h"

namespace zul::manual {
namespace {

// Splits text at newlines and drops empty lines, so a trailing newline or an empty COMPREPLY
// yields no entries.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The command words as "zul --help" lists them.
std::vector<std::string> helpCommandWords() {
  std::vector<std::string> words;
  bool in_commands = false;
  // In the help text, command lines follow a "Commands:" line and are indented two spaces.
  for (const std::string& line : lines(cli::usageText())) {
    if (line == "Commands:") {
      in_commands = true;
    } else if (in_commands && line.starts_with("  ")) {
      // Takes the word between the indent and the next space, e.g. "  pack ..." gives "pack". With
      // no later space, find returns npos, the subtraction wraps, and substr takes the rest of the
      // line.
      words.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else {
      // lines() has already dropped blank lines, so the section ends at the first line without the
      // two-space indent.
      in_commands = false;
    }
  }
  // Sorted to compare equal with complete(), which sorts what bash offers.
  std::sort(words.begin(), words.end());
  return words;
}

class Completion : public ::testing::Test {
 protected:
  // The script comes from the described tool. The work directory gets a subdirectory and three
  // files, so file and directory completions have something to offer.
  void SetUp() override {
    const Tool tool = describedTool();
    ASSERT_FALSE(tool.commands.empty());
    dir_.write("zul.bash", BashCompletion(tool));
    std::filesystem::create_directory(dir_ / "work");
    std::filesystem::create_directory(dir_ / "work/sub");
    for (const char* name : {"a.zul.png", "cover.png", "notes.txt"}) dir_.write(std::string("work/") + name, "x");
  }

  // What the completion offers for words, the last being the one completed,
  // sorted.
  std::vector<std::string> complete(const std::vector<std::string>& words) {
    // Each word is single-quoted onto the bash -c line as a positional argument, and "complete"
    // fills $0. Inside, COMP_WORDS takes the words, COMP_CWORD points at the last one, _zul runs,
    // and each COMPREPLY entry prints on its own line. 2>&1 means any bash error text would show
    // up as an extra offered line.
    std::string array;
    for (const std::string& w : words) array += " '" + w + "'";
    const Shell sh = runShell("cd " + (dir_ / "work") + " && bash -c 'source ../zul.bash; COMP_WORDS=(\"$@\"); " +
                              "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zul; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
                              "complete" + array + " 2>&1");
    // On a non-zero status, everything bash wrote is printed.
    EXPECT_EQ(sh.status, 0) << sh.out;
    std::vector<std::string> offered = lines(sh.out);
    std::sort(offered.begin(), offered.end());
    return offered;
  }

  Scratch dir_;
};

TEST_F(Completion, IsRegisteredForZul) {
  // complete -p prints how zul is registered, which must name _zul as its function.
  const Shell sh = runShell("bash -c 'source " + (dir_ / "zul.bash") + " && complete -p zul' 2>&1");
  EXPECT_EQ(sh.status, 0);
  EXPECT_EQ(sh.out, "complete -F _zul zul\n");
}

TEST_F(Completion, CommandWordsAreThoseOfTheCommandTable) {
  // The full command list must be offered both as the first word and after global options,
  // including --data-dir's value d.
  EXPECT_EQ(complete({"zul", ""}), helpCommandWords());
  EXPECT_EQ(complete({"zul", "--offline", "--data-dir", "d", ""}), helpCommandWords());
}

TEST_F(Completion, Cases) {
  using Words = std::vector<std::string>;
  // Each case gives the typed words, the last being completed, and the sorted offers from a
  // directory holding sub, a.zul.png, cover.png and notes.txt. For example, --cover offers the png
  // files and sub but never notes.txt, unpack's --out offers only sub, --name offers nothing, and
  // an unknown command offers nothing.
  const struct {
    Words words;
    Words offered;
  } cases[] = {
      // Global options, their values, and the command word after them.
      {{"zul", "--"}, {"--data-dir", "--help", "--json", "--offline"}},
      {{"zul", "--data-dir", ""}, {"sub"}},
      {{"zul", "--offline", "--json", "ver"}, {"verify", "version", "versions"}},
      {{"zul", "--data-dir", "d", "li"}, {"library", "links"}},
      {{"zul", "no-such-command", ""}, {}},
      // A command's options, the values of its options, its operands.
      {{"zul", "pack", "--c"}, {"--cover"}},
      {{"zul", "pack", "--cover", ""}, {"a.zul.png", "cover.png", "sub"}},
      {{"zul", "pack", "--deflate", ""}, {"sub"}},
      {{"zul", "pack", "--name", ""}, {}},
      {{"zul", "unpack", "--out", ""}, {"sub"}},
      {{"zul", "verify", ""}, {"a.zul.png", "cover.png", "sub"}},
      {{"zul", "--json", "import", "a"}, {"a.zul.png"}},
      {{"zul", "init", "--profile", ""}, {"static", "text"}},
      {{"zul", "keygen", "--out", ""}, {"a.zul.png", "cover.png", "notes.txt", "sub"}},
      {{"zul", "publish", "--out", "p", ""}, {"a.zul.png", "cover.png", "sub"}},
      {{"zul", "resolve", ""}, {}},
      // Action words, and what follows them.
      {{"zul", "trust", ""}, {"add", "domain", "list", "remove"}},
      {{"zul", "trust", "domain", "--"}, {"--accept-key-change", "--accept-tofu-key"}},
      {{"zul", "config", "se"}, {"set", "set-ca"}},
      {{"zul", "config", "set-ca", ""}, {"a.zul.png", "cover.png", "notes.txt", "sub"}},
      {{"zul", "index", "verify", "--domain", "news.example", ""}, {"sub"}},
      {{"zul", "index", "sign", "--k"}, {"--key"}},
      {{"zul", "library", "remove", ""}, {}},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The typed words are joined with spaces to identify a failing case.
    for (const std::string& w : c.words) shown += w + " ";
    EXPECT_EQ(complete(c.words), c.offered) << shown;
  }
}

}  // namespace
}  // namespace zul::manual
