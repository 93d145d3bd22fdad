// The code of the run-time error a piece of code raises, for the tables of
// the value-layer tests.
#pragma once

#include "values/runtime_error.hpp"

namespace krz {

// The code of the run-time error that f raises, 0 when it raises none.
template <class F>
ErrorCode error_of(F&& f) {
  try {
    f();
  } catch (const RuntimeError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace krz
