// The fixture of the library commands' tests: a temporary data directory,
// cartridge files written into it and zul run against it.
#ifndef ZUL_TESTS_CLI_LIBRARY_COMMANDS_H_
#define ZUL_TESTS_CLI_LIBRARY_COMMANDS_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/zul_runner.h"
#include "cli/test_files.h"
#include "platform/digest.h"
#include "storage/cartridges.h"

namespace zul::testing {

// What the library command tests build their cases from.
using storage::testing::Edition;
using storage::testing::Publisher;
using storage::testing::Unsigned;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

class LibraryCommandsTest : public ::testing::Test {
 protected:
  std::string Data() const { return tmp_ / "data"; }
  std::string ObjectPath(const std::string& hash) const {
    return Data() + "/objects/sha256/" + hash.substr(0, 2) + "/" + hash + ".zul.png";
  }

  // zul --data-dir DATA [--json] args...
  ZulRun Zul(std::vector<std::string> args, bool json = false) const {
    if (json) args.insert(args.begin(), "--json");
    args.insert(args.begin(), {"--data-dir", Data()});
    return RunZul(args);
  }

  // Writes a cartridge file and returns its path.
  std::string File(const std::string& name, const std::string& bytes) const {
    Spit(tmp_ / name, bytes);
    return tmp_ / name;
  }

  // Imports a cartridge file and returns its hash.
  std::string Import(const std::string& bytes) const {
    const ZulRun r = Zul({"import", File(Hash(bytes) + ".zul.png", bytes)});
    EXPECT_EQ(r.status, 0) << r.err;
    return Hash(bytes);
  }

  void RunCases(const std::vector<Case>& cases, bool json = false) const {
    for (const Case& c : cases) {
      std::string joined;
      for (const auto& a : c.args) joined += a + " ";
      const ZulRun r = Zul(c.args, json);
      EXPECT_EQ(r.status, c.status) << joined;
      EXPECT_EQ(r.out, c.out) << joined;
      EXPECT_EQ(r.err, c.err) << joined;
    }
  }

  TempDir tmp_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_CLI_LIBRARY_COMMANDS_H_
