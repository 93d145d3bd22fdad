// The program's start-up registration with the run-time library, and the
// library services bound into cells before the run starts.
#pragma once

#include <cstdint>

#include "values/array.hpp"

namespace krz {

class Runtime;

// The array dimension service, reached through this cell by the array slots
// of the common area. It is bound when the program is loaded (constant
// initialisation), before any code of the run executes; a test may rebind it
// to watch or fail the set-ups and must restore it.
using DimArrayService = std::uint16_t (*)(ArrayCell& array, std::uint16_t element_size,
                                          const std::uint16_t* bounds);
inline constinit DimArrayService dim_array_service = &dim_array;

// register_program: right after rt_start, hands the library the mode value 2,
// the address of the program's registration cell and a null address.
inline constexpr std::int16_t kRegistrationMode = 2;
void register_program(Runtime& runtime);
// The cell of the program's static data whose address register_program hands over.
const void* program_registration_cell();

}  // namespace krz
