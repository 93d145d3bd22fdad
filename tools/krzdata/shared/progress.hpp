// The progress bar of long work, drawn on standard error only when standard
// error is a terminal, so pipes and logs never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace krzdata {

class Progress {
 public:
  // total 0: the amount of work is not known; only the count is shown.
  Progress(std::string label, std::uint64_t total);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Clears the bar.
  ~Progress();

  void advance(std::uint64_t amount = 1) {
    done_ += amount;
    if (active_ && --calls_until_clock_ == 0) maybe_draw();
  }

 private:
  static constexpr int kCallsPerClockLook = 4096;
  static constexpr int kBarWidth = 30;
  void maybe_draw();
  void draw();

  std::string label_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  bool active_;
  bool drawn_ = false;
  int calls_until_clock_ = kCallsPerClockLook;
  std::chrono::steady_clock::time_point next_draw_;
};

}  // namespace krzdata
