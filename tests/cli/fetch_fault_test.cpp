// SIGKILL at random moments of a download: the library stays consistent
// and holds nothing partial.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "cli/big_cartridge.h"
#include "cli/network_fixture.h"
#include "support/spawn.h"

namespace zul::testing {
namespace {

// About two seconds per download of the big cartridge.
class FetchFaultTest : public NetworkTest {
  int64_t RateLimit() const override { return 1 << 20; }
};

TEST_F(FetchFaultTest, KilledDownloadsLeaveNothingPartial) {
  Author a(tmp_ / "a.json");
  identity::KeyPair key = *identity::ReadKey(a.KeyFile());
  const std::string big = BigCartridge(key.private_key);
  ASSERT_GT(big.size(), 1900000u);
  Publish("alpha.test", a, {big});
  // Bind the domain without downloading anything.
  ASSERT_EQ(Zul({"resolve", "--accept-tofu", "zul://alpha.test/absent"}).status, 4);

  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment_ms(50, 1700);
  int killed = 0;
  int completed = 0;
  for (int i = 0; i < 10; i++) {
    Command fetch;  // its output thrown away
    fetch.program = ZUL_BINARY;
    fetch.args = {"--data-dir", Data(), "fetch", "zul://alpha.test/big"};
    const pid_t pid = Spawn(fetch);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      killed++;
    } else {
      completed++;
    }
    // A kill between a state file's temporary getting its name and its
    // rename may leave that one temporary; the next command removes it.
    const std::vector<std::string> left = Leftovers();
    EXPECT_LE(left.size(), 1u) << "kill " << i << ", seed " << seed;
    for (const std::string& t : left) {
      EXPECT_THAT(t, ::testing::HasSubstr("/.zul-write-")) << "kill " << i << ", seed " << seed;
    }
    if (IsStored(Hash(big))) {
      EXPECT_EQ(Slurp(Stored(Hash(big))), big) << "kill " << i;
    }
  }
  std::cout << "killed " << killed << " of 10 fetches during the download (" << completed
            << " finished first), seed " << seed << "\n";
  EXPECT_GE(killed, 8);
  if (completed == 0) {
    EXPECT_FALSE(IsStored(Hash(big)));
  }
  EXPECT_EQ(Zul({"library"}).status, 0);
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
  const ZulRun doctor = Zul({"doctor"});
  EXPECT_EQ(doctor.status, 0) << doctor.out << doctor.err;
  EXPECT_THAT(doctor.out, ::testing::HasSubstr("integrity issues: 0\n"));
  // And the next fetch, left alone, stores it whole.
  const ZulRun fetched = Zul({"fetch", "zul://alpha.test/big"});
  EXPECT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(Slurp(Stored(Hash(big))), big);
}

}  // namespace
}  // namespace zul::testing
