// Drawing the progress bar.
#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace krzdata {
namespace {

// Work that ends within the first 300 ms draws no bar at all, which spares short commands a
// flicker.
constexpr auto kFirstDrawAfter = std::chrono::milliseconds(300);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

// The bar is active only when standard error is a terminal, so its control characters stay out of
// logs and pipes.
Progress::Progress(std::string label, std::uint64_t total)
    : label_(std::move(label)),
      total_(total),
      active_(::isatty(STDERR_FILENO) == 1),
      next_draw_(std::chrono::steady_clock::now() + kFirstDrawAfter) {}

Progress::~Progress() {
  // Returns to the line's start and erases it, so later messages begin on a clean line.
  if (drawn_) std::fputs("\r\x1b[K", stderr);
}

void Progress::maybe_draw() {
  calls_until_clock_ = kCallsPerClockLook;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_draw_) return;
  // Counted from now and not from the missed time, so a long pause is not followed by a burst of
  // redraws.
  next_draw_ = now + kRedrawEvery;
  draw();
}

// "generate [##########--------------------]  33% 330000/1000000"
void Progress::draw() {
  std::string line = "\r" + label_ + " ";
  if (total_ > 0) {
    // Capped at the total: otherwise filled could exceed kBarWidth, and the negative remainder
    // would become an enormous count of dashes. The percentage rounds down, so 999999 of 1000000
    // shows 99%.
    const std::uint64_t done = done_ < total_ ? done_ : total_;
    const int filled = static_cast<int>(done * kBarWidth / total_);
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    line += "] ";
    line += std::to_string(done * 100 / total_) + "% " + std::to_string(done) + "/" +
            std::to_string(total_);
  } else {
    line += std::to_string(done_);
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace krzdata
