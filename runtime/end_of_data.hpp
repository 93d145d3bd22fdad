// The end of the data of a file on a channel: what a read past the last
// record or value raises, and what a handler armed for the channel catches.
#pragma once

#include <string>

#include "values/runtime_error.hpp"

namespace krz {

// Otherwise it is an ordinary run-time error ("ED").
class EndOfData : public RuntimeError {
 public:
  EndOfData(int channel, const std::string& text);
  int channel() const noexcept { return channel_; }

 private:
  int channel_;
};

}  // namespace krz
