// The failure of a krzdata command: the message the user is told, and the
// exit statuses the commands end with.
#pragma once

#include <stdexcept>
#include <string>

namespace krzdata {

// Thrown where a command cannot go on; main prints it and ends with kFailure.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace exit_status {
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;  // the work failed, or check found a defect
inline constexpr int kUsage = 2;    // a bad command line (and, for check, unreadable files)
}  // namespace exit_status

}  // namespace krzdata
