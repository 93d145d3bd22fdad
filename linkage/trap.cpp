// The general trap's view of exceptions that are no run-time errors.
#include "linkage/trap.hpp"

#include <filesystem>
#include <new>

namespace krz {

RuntimeError current_exception_as_runtime_error() {
  try {
    throw;
  } catch (const RuntimeError& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return RuntimeError(codes::kOutOfMemory, "out of memory");
  } catch (const std::filesystem::filesystem_error& error) {
    return RuntimeError(codes::kFileIo, error.what());
  } catch (const std::exception& error) {
    return RuntimeError(codes::kOtherFailure, error.what());
  } catch (...) {
    return RuntimeError(codes::kOtherFailure, "a failure of unknown kind");
  }
}

}  // namespace krz
