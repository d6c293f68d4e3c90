#pragma once

// Included once by a test program whose tests bind the daemon's fixed port:
// the whole program runs in a network namespace of its own (needs root), so
// test programs can run side by side.

#include "sim/simd/stand_in_daemon.h"

#include <gtest/gtest.h>

namespace qorzen::sim {

class PrivateNetwork : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(EnterPrivateNetwork()) << "needs root"; }
};

inline testing::Environment* const privateNetwork =
    testing::AddGlobalTestEnvironment(new PrivateNetwork);

} // namespace qorzen::sim
