// The chain to the next program: the common area into the hand-over file,
// then the start of the program.
#include "linkage/next_program.hpp"

#include <string>

#include "linkage/common_area.hpp"
#include "runtime/program_control.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {

void rt_chain(Runtime& runtime, const CommonArea& area, const HandoverName& name, StrArg program,
              const FilePermissions& permissions, OwedDirectoryFlushes* owed) {
  const std::string program_path(program.view());
  const std::string handover_path = name.path();
  write_common(area, handover_path, permissions, owed);
  try {
    runtime.start_program(program_path);
  } catch (const RuntimeError&) {
    // No program took the hand-over: the file must not wait for whichever
    // program starts next at this station.
    system_calls().unlink(handover_path.c_str());
    throw;
  }
}

}  // namespace krz
