// The rename of the transaction files, through the system-call seam.
#include "runtime/rename_file.hpp"

#include <cerrno>

#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {

// The system's plain rename would silently replace an existing new_name (the
// old transaction file), so the rename refuses to replace: an existing target
// counts as access denied, as on the system this run was written for.
std::int16_t rename_file(StrArg new_name, StrArg old_name) {
  const char* to = new_name.get() ? new_name.get()->chars() : "";
  const char* from = old_name.get() ? old_name.get()->chars() : "";
  if (system_calls().rename_noreplace(from, to) == 0) return -1;
  const int error = errno;
  if (error == EEXIST || error == EACCES || error == EPERM) rt_raise(codes::kRenameRefused);
  return 0;
}

}  // namespace krz
