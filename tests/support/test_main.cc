// Test runner: the shared exception instances keep the first code stored
// for the life of the process, so every test starts with them cleared.
#include <gtest/gtest.h>

#include "support/exception.h"

namespace {
class ResetSharedExceptions : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override {
    pd::SharedException()->Reset();
    pd::SharedFileException()->Reset();
  }
};
}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ResetSharedExceptions);
  return RUN_ALL_TESTS();
}
