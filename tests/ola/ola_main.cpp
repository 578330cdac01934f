// The OLA tests run in a private network namespace of their own, entered before any thread.
#include <gtest/gtest.h>

#include "tests/ola/test_olad.h"

int main(int argc, char** argv) {
    tavrel::test::EnterPrivateNetwork();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
