// The manual page renders cleanly, and what it says of options and action
// words is what the handlers do.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/dispatch.h"
#include "manual/roff.h"
#include "manual_support.h"

namespace zul::manual {
namespace {

TEST(ManPage, RendersWithoutWarnings) {
  const Tool tool = describedTool();
  ASSERT_FALSE(tool.commands.empty());
  auto page = ManPage(tool);
  ASSERT_TRUE(page) << page.error().message();
  Scratch dir;
  dir.write("zul.1", *page);
  const Shell groff = runShell("groff -ww -man -z " + (dir / "zul.1") + " 2>&1");
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.out, "");
  const Shell man = runShell("MANWIDTH=80 man --warnings -l " + (dir / "zul.1") + " 2>&1 >/dev/null");
  EXPECT_EQ(man.status, 0);
  EXPECT_EQ(man.out, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "FILES", "ENVIRONMENT",
                              "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_NE(page->find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
  }
}

// The option names a real help request lists ("  -name ...").
std::set<std::string> helpListing(const std::string& data_dir, const std::string& word, const std::string& action) {
  cli::Args args = {"--data-dir", data_dir, word};
  if (!action.empty()) args.push_back(action);
  args.push_back("--help");
  std::ostringstream out, err;
  (void)cli::run(args, out, err);
  std::set<std::string> names;
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -")) continue;
    const size_t end = line.find_first_of(" \t", 3);
    names.insert(line.substr(3, end == std::string::npos ? std::string::npos : end - 3));
  }
  return names;
}

// Every form's options, asked of the option parser without running the
// handler, are exactly those its help request lists; a handler whose option
// set the manual missed shows up here.
TEST(ManPage, OptionsAreThoseOfTheHelpRequest) {
  const Tool tool = describedTool();
  ASSERT_FALSE(tool.commands.empty());
  Scratch scratch;
  for (const Command& c : tool.commands) {
    for (const Form& f : c.forms) {
      std::set<std::string> described;
      for (const Option& o : f.options) described.insert(o.name);
      EXPECT_EQ(described, helpListing(scratch / "data", c.word, f.action)) << c.word << " " << f.action;
    }
  }
}

std::string errorOf(const std::string& data_dir, const cli::Args& words) {
  cli::Args args = {"--data-dir", data_dir};
  args.insert(args.end(), words.begin(), words.end());
  std::ostringstream out, err;
  (void)cli::run(args, out, err);
  return err.str();
}

// "zul: trust action must be list, add, remove, or domain\n" -> its words.
std::set<std::string> listedActions(const std::string& message) {
  std::set<std::string> words;
  const size_t at = message.find("must be ");
  if (at == std::string::npos) return words;
  std::istringstream in(message.substr(at + 8));
  for (std::string w; in >> w;) {
    if (w == "or") continue;
    while (!w.empty() && (w.back() == ',' || w.back() == '\n')) w.pop_back();
    words.insert(w);
  }
  return words;
}

// The action words the manual and the completion offer are the ones each
// handler accepts: an unknown word is refused, each listed one is not, and
// where the refusal lists the words, they are the same.
TEST(ManPage, ActionWordsAreThoseTheHandlersAccept) {
  const Tool tool = describedTool();
  ASSERT_FALSE(tool.commands.empty());
  Scratch scratch;
  for (const Command& c : tool.commands) {
    if (c.actions.empty()) continue;
    const std::string refusal = errorOf(scratch / "data", {c.word, "no-such-action"});
    ASSERT_NE(refusal.find("action"), std::string::npos) << c.word << ": " << refusal;
    const std::string marker = refusal.substr(0, refusal.find("action") + 6);
    for (const std::string& action : c.actions) {
      EXPECT_EQ(errorOf(scratch / "data", {c.word, action}).find(marker), std::string::npos) << c.word << " " << action;
    }
    if (const std::set<std::string> listed = listedActions(refusal); !listed.empty()) {
      EXPECT_EQ(listed, std::set<std::string>(c.actions.begin(), c.actions.end())) << c.word;
    }
  }
}

TEST(ManPage, ValueKinds) {
  const struct {
    const char* word;
    const char* kind;
  } cases[] = {
      {"CARTRIDGE.zul.png", "png"},
      {"[--cover", ""},
      {"COVER.png]", "png"},
      {"CARTRIDGE...", "png"},
      {"zul://...|CARTRIDGE.zul.png", "png"},
      {"zul://...", ""},
      {"SHA256|zul://...", ""},
      {"DIRECTORY", "dir"},
      {"PUBLIC_DIR", "dir"},
      {"IDENTITY.json", "file"},
      {"CA_FILE.pem", "file"},
      {"news.example", ""},
      {"text|static", "words:text static"},
      {"sha256:HASH", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueKind(c.word), c.kind) << c.word;
}

}  // namespace
}  // namespace zul::manual
