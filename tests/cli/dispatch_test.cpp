// The dispatcher as a user meets it: usage, version, global options, unknown
// commands, help requests and exit statuses.
#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/exit_code.h"
#include "resolver/error.h"
#include "cli/zul_runner.h"

namespace zul::testing {
namespace {

TEST(DispatchTest, UsageText) {
  const std::string usage = cli::usageText();
  EXPECT_EQ(usage.substr(0, usage.find('\n')), "zul \u2014 Zulane reference tools (0.0.5-alpha)");
  EXPECT_NE(usage.find("\n  init       Create a minimal local publication\n"), std::string::npos);
  EXPECT_NE(usage.find("\n  validate   Run implemented conformance checks\n"), std::string::npos);
  EXPECT_NE(usage.find("\n  version    Show software and protocol versions\n\n"), std::string::npos);
  EXPECT_TRUE(usage.ends_with(
      "Use \"zul <command> --help\" for command options. Offline mode blocks DNS and HTTP."));
  size_t command_lines = 0;
  for (size_t p = usage.find("Commands:\n"); (p = usage.find("\n  ", p + 1)) != std::string::npos;) {
    command_lines++;
  }
  EXPECT_EQ(command_lines, 24u);
}

TEST(DispatchTest, Invocations) {
  const std::string usage = cli::usageText() + "\n";
  const std::string version = "zul 0.0.5-alpha\nprotocol zul/1\nformat 1\nspecification revision 0.01\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{}, 0, usage, ""},
      {{"--offline"}, 0, usage, ""},
      {{"--json", "--offline", "--data-dir", "/x"}, 0, usage, ""},
      {{"help", "init"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--help", "whatever"}, 0, usage, ""},
      {{"version"}, 0, version, ""},
      {{"--offline", "version"}, 0, version, ""},
      {{"version", "x"}, 2, "", "zul: version takes no arguments\n"},
      {{"--data-dir"}, 2, "", "zul: --data-dir requires a directory\n"},
      {{"--data-dir", "", "library"}, 2, "", "zul: --data-dir requires a directory\n"},
      {{"--data-dir=/x", "library"}, 2, "", "zul: unknown command \"--data-dir=/x\"\n"},
      {{"-json", "library"}, 2, "", "zul: unknown command \"-json\"\n"},
      {{"frobnicate"}, 2, "", "zul: unknown command \"frobnicate\"\n"},
      {{"tab\there"}, 2, "", "zul: unknown command \"tab\\there\"\n"},
  };
  for (const auto& c : cases) {
    ZulRun r = RunZul(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined;
    EXPECT_EQ(r.out, c.out) << joined;
    EXPECT_EQ(r.err, c.err) << joined;
  }
}

TEST(DispatchTest, GlobalOptionsStopAtTheCommandWord) {
  TempDir data;
  // After the command word, --offline belongs to the command.
  ZulRun r = RunZul({"--data-dir", data.path(), "library", "--offline"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zul: library action must be list, verify, or remove\n");
  // ZUL_DATA_DIR chooses the library when --data-dir is absent.
  ZulRun env = RunZul({"--json", "config", "get", "data_directory"}, "", {{"ZUL_DATA_DIR", data.path()}});
  EXPECT_EQ(env.status, 0) << env.err;
  EXPECT_EQ(env.out, "{\n  \"data_directory\": \"" + data.path() + "\"\n}\n");
}

}  // namespace
}  // namespace zul::testing

namespace zul::cli {
namespace {

TEST(ExitCodeTest, ResolverCodes) {
  const struct {
    Code code;
    int status;
  } cases[] = {
      {Code::kNotFound, 4},     {Code::kOfflineMiss, 4},      {Code::kNoKnownSource, 4},
      {Code::kInvalidURI, 3},   {Code::kDomainKeyChanged, 3}, {Code::kObjectHashMismatch, 3},
      {Code::kNetworkError, 1}, {Code::kTofuRequired, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(resolverExitStatus(c.code), c.status) << CodeName(c.code);
  // The manual's lists agree with the switch.
  for (Code c : unavailableCodes()) EXPECT_EQ(resolverExitStatus(c), 4) << CodeName(c);
  for (Code c : rejectedCodes()) EXPECT_EQ(resolverExitStatus(c), 3) << CodeName(c);
  EXPECT_FALSE(networkExitCode(errors::New("plain")).second);
  // A resolver error is found through wrapping.
  const auto wrapped = networkExitCode(errors::Wrap(resolver::failure(Code::kOfflineMiss), "open: "));
  EXPECT_TRUE(wrapped.second);
  EXPECT_EQ(wrapped.first, 4);
}

}  // namespace
}  // namespace zul::cli
