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

namespace zul::testing {
namespace {

// About two seconds per download of the big cartridge.
class FetchFaultTest : public NetworkTest {
  int64_t RateLimit() const override { return 1 << 20; }
};

// Starts zul with args and its output thrown away.
pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(ZUL_BINARY)};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(ZUL_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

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
    const pid_t pid = Spawn({"--data-dir", Data(), "fetch", "zul://alpha.test/big"});
    std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      killed++;
    } else {
      completed++;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>()) << "kill " << i << ", seed " << seed;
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
