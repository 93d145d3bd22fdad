// The switch a test holds to send a part's fast path to the statements
// alone: the statements stay the definition the fast path is compared with.
#pragma once

namespace krz {

// While one stands, the part Part takes the statements' way everywhere;
// each part has its own switch.
template <class Part>
class StatementsOnlySwitch {
 public:
  StatementsOnlySwitch() { on_ = true; }
  ~StatementsOnlySwitch() { on_ = false; }
  StatementsOnlySwitch(const StatementsOnlySwitch&) = delete;
  StatementsOnlySwitch& operator=(const StatementsOnlySwitch&) = delete;

  static bool on() { return on_; }

 private:
  static inline bool on_ = false;
};

}  // namespace krz
