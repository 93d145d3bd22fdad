// The start-up registration of the program with the run-time library.
#include "linkage/registration.hpp"

#include "runtime/program_control.hpp"

namespace krz {

namespace {
// The library keeps only this cell's address; its content is never read here.
constinit std::int16_t registration_cell = 0;
}  // namespace

const void* program_registration_cell() {
  return &registration_cell;
}

void register_program(Runtime& runtime) {
  runtime.register_program(kRegistrationMode, program_registration_cell(), nullptr);
}

}  // namespace krz
