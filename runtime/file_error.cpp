// A failed operation on a station file, named for a message.
#include "runtime/file_error.hpp"

#include "runtime/descriptor.hpp"
#include "values/runtime_error.hpp"

namespace krz {

std::string file_display_name(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void raise_io_for(const std::string& path, const char* operation, int error) {
  rt_raise(codes::kFileIo, std::string(operation) + " of " + file_display_name(path) +
                               " failed: " + failure_reason(error) + " (" + path + ")");
}

}  // namespace krz
