// The entry point of every test program: fills in the environment the tests
// expect (when the caller has not set it) and runs GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_QUICK_BACKEND", "software", 0);
  setenv("LC_SOURCE_DIR", LC_SOURCE_DIR, 0);
  setenv("LC_BINARY_DIR", LC_BINARY_DIR, 0);
  // An engine started without a back-end of the test's own gets virtual
  // sound devices, not the machine's.
  setenv("PARLAVO_AUDIO", "virtual", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
