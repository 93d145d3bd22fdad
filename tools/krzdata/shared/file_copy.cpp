// Copying a station file through the run-time layer's creation and seam.
#include "file_copy.hpp"

#include <fcntl.h>

#include <cerrno>

#include "runtime/descriptor.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/station_file_open.hpp"
#include "tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {

void copy_station_file(const std::string& from, const std::string& to, CopyFlush flush,
                       const std::string& failure_lead) {
  const auto fail = [&](const std::string& step, int error) {
    throw ToolError(failure_lead + step + ": " + krz::failure_reason(error));
  };
  const krz::Descriptor source = krz::Descriptor::open(from, O_RDONLY | O_CLOEXEC);
  if (!source.is_open()) fail("open " + from, errno);
  krz::Descriptor copy = krz::create_work_file(to, O_WRONLY | O_CLOEXEC);
  if (!copy.is_open()) fail("create " + to, errno);
  try {
    // The permissions are settled while the copy is still empty, before any of the source's bytes
    // reach it.
    krz::give_permissions(copy, to, krz::permissions_of(from), krz::file_display_name(from));
  } catch (const krz::RuntimeError& e) {
    throw ToolError(failure_lead + e.text());
  }
  // Each pass moves up to 1 MiB and advances by what was really read, so a short read loses
  // nothing; only a read of 0 bytes ends the loop. An empty source gives an empty copy.
  std::string buffer(1 << 20, '\0');
  for (std::int64_t offset = 0;;) {
    const std::int64_t got = source.read_at(offset, buffer.data(), buffer.size());
    if (got < 0) fail("read " + from, errno);
    if (got == 0) break;
    if (!copy.write_at(offset, buffer.data(), static_cast<std::size_t>(got))) {
      fail("write " + to, errno);
    }
    offset += got;
  }
  // The flush needs the descriptor still open, so it comes before the close. The close is checked
  // as well, since some file systems report a failed write only there.
  if (flush == CopyFlush::kDurable && !copy.sync()) fail("flush " + to, errno);
  if (!copy.close()) fail("close " + to, errno);
}

}  // namespace krzdata
