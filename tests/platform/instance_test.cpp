// One running copy of a game: a later copy is refused and can ask the
// running one to come to the front.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// The lock files and sockets go to a scratch runtime folder.
struct InstanceTest : ::testing::Test {
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved = old;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  }
  test::TempDir dir;
  std::string saved;
};

TEST_F(InstanceTest, ALaterCopyIsRefusedAndItsRequestReachesTheRunningOne) {
  const std::string game = "/games/GAME.KZ0", other = "/games/OTHER.KZ0";
  InstanceLock first, second, third;
  ASSERT_TRUE(AcquireInstanceLock(first, game));
  EXPECT_FALSE(AcquireInstanceLock(second, game));
  EXPECT_TRUE(AcquireInstanceLock(third, other)) << "another game runs beside it";
  EXPECT_FALSE(TakeRaiseRequest(first)) << "nobody asked yet";

  // Two requests before the running copy looks: it comes to the front once.
  EXPECT_TRUE(AskInstanceToRaise(game));
  EXPECT_TRUE(AskInstanceToRaise(game));
  EXPECT_TRUE(TakeRaiseRequest(first));
  EXPECT_FALSE(TakeRaiseRequest(first));
  EXPECT_FALSE(TakeRaiseRequest(third)) << "the request went to the other game";

  // Once the first copy has ended, the next one runs and hears the requests.
  ReleaseInstanceLock(first);
  EXPECT_FALSE(AskInstanceToRaise(game)) << "nobody listens";
  ASSERT_TRUE(AcquireInstanceLock(second, game));
  EXPECT_TRUE(AskInstanceToRaise(game));
  EXPECT_TRUE(TakeRaiseRequest(second));
  ReleaseInstanceLock(second);
  ReleaseInstanceLock(third);
}

}  // namespace
}  // namespace qm
