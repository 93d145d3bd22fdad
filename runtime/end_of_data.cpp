// The end of the data of a file on a channel.
#include "runtime/end_of_data.hpp"

namespace krz {

EndOfData::EndOfData(int channel, const std::string& text)
    : RuntimeError(codes::kEndOfData, text), channel_(channel) {}

}  // namespace krz
