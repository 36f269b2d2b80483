/*
 * Tests FlagSet, a command-line parser. Flags take one or two leading dashes and get their value
 * after "=" or from the next argument. Parsing stops at the first non-flag argument or at "--",
 * and what is left is returned by args(). Errors and help words write a line and the usage text to
 * the given stream and come back as a failed Status.
 */
#include "platform/flags.h"

#include <sstream>

#include <gtest/gtest.h>

namespace zul::platform {
namespace {

struct Parsed {
  std::string source;
  bool accept = false;
  int64_t count = 0;
  std::vector<std::string> trust;
  std::vector<std::string> rest;
  std::string output;
  Status status;
};

// Registers the four flags on the fields of a fresh Parsed, then parses. It keeps the status, the
// leftover arguments and everything printed, so each test checks the whole outcome of one call.
Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  std::ostringstream out;
  FlagSet flags("Usage: zul import [--source LABEL] CARTRIDGE.zul.png", out);
  flags.String("source", &p.source, "local", "non-secret local origin label");
  flags.Bool("accept-unverified-chain", &p.accept, false, "promote despite an unverified predecessor chain");
  flags.Int("count", &p.count, 0, "how many");
  flags.StringList("trust", &p.trust, "trusted key (repeatable)");
  p.status = flags.Parse(args);
  p.rest = flags.args();
  p.output = out.str();
  return p;
}

// A bool flag never takes the next argument, so "a" ends parsing and the later "-source z" stays
// among the arguments. "--source=" sets an empty string, and a lone "-" counts as an argument, not
// a flag.
TEST(FlagsTest, Forms) {
  const struct {
    std::vector<std::string> args;
    std::string source;
    bool accept;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "local", false, {}},
      {{"-source", "x", "file"}, "x", false, {"file"}},
      {{"--source=y", "file"}, "y", false, {"file"}},
      {{"--source="}, "", false, {}},
      {{"-accept-unverified-chain", "a", "-source", "z"}, "local", true, {"a", "-source", "z"}},
      {{"--accept-unverified-chain=false", "f"}, "local", false, {"f"}},
      {{"--accept-unverified-chain=T"}, "local", true, {}},
      {{"--", "-source", "x"}, "local", false, {"-source", "x"}},
      {{"-", "x"}, "local", false, {"-", "x"}},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_TRUE(p.status) << p.output;
    EXPECT_EQ(p.source, c.source);
    EXPECT_EQ(p.accept, c.accept);
    EXPECT_EQ(p.rest, c.rest);
  }
}

TEST(FlagsTest, RepeatableOptionKeepsOrderAndDuplicates) {
  // The list flag appends on every occurrence, whatever the dash count or value form, so the
  // repeated "a" appears twice.
  Parsed p = parse({"--trust", "a", "-trust=b", "--trust", "a"});
  ASSERT_TRUE(p.status);
  EXPECT_EQ(p.trust, (std::vector<std::string>{"a", "b", "a"}));
}

TEST(FlagsTest, ErrorsPrintTheMessageAndUsage) {
  // Flags are listed sorted by name. Bool flags show no type word, the list flag shows "value",
  // and each help text sits on the next line after four spaces and a tab. Only source's default is
  // printed; the false and 0 defaults are not.
  const std::string usage =
      "Usage: zul import [--source LABEL] CARTRIDGE.zul.png\n"
      "  -accept-unverified-chain\n"
      "    \tpromote despite an unverified predecessor chain\n"
      "  -count int\n"
      "    \thow many\n"
      "  -source string\n"
      "    \tnon-secret local origin label (default \"local\")\n"
      "  -trust value\n"
      "    \ttrusted key (repeatable)\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-source"}, "flag needs an argument: -source"},
      {{"---source"}, "bad flag syntax: ---source"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-accept-unverified-chain=maybe"}, "invalid boolean value \"maybe\" for -accept-unverified-chain: parse error"},
      {{"-count", "ten"}, "invalid value \"ten\" for flag -count: parse error"},
      {{"-count", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -count: value out of range"},
  };
  // Every failure prints its message on one line, followed by the full usage.
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_FALSE(p.status);
    EXPECT_EQ(p.status.error().message(), c.message);
    EXPECT_EQ(p.output, c.message + "\n" + usage);
  }
}

TEST(FlagsTest, HelpWordsPrintUsageAndReportHelp) {
  // All four spellings, with one or two dashes, are matched against the FlagHelp sentinel by
  // identity, and usage is printed from the start of the output.
  for (const char* word : {"-h", "-help", "--help", "--h"}) {
    Parsed p = parse({word, "ignored"});
    ASSERT_FALSE(p.status);
    EXPECT_TRUE(errors::Is(p.status.error(), FlagHelp())) << word;
    EXPECT_EQ(p.output.rfind("Usage: zul import", 0), 0u);
  }
}

}  // namespace
}  // namespace zul::platform
