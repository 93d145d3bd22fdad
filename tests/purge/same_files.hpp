// The files a purge left one way against those the statements left: a fast
// path must leave every file as its statements do, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {

inline void expect_same_files(const Snapshot& fast, const Snapshot& statements) {
  EXPECT_EQ(fast.size(), statements.size());
  for (const auto& [path, bytes] : statements) {
    const auto found = fast.find(path);
    if (found == fast.end()) {
      ADD_FAILURE() << path << " is left only by the statements";
    } else {
      EXPECT_TRUE(found->second == bytes) << path << " differs";
    }
  }
}

}  // namespace krz::testing
