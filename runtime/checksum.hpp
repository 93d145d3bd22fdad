// CRC-32C checksums of byte runs and of whole files, for telling whether a
// file is still the one a run recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace krz {

// Continues a CRC-32C (Castagnoli polynomial) over more bytes; start with 0.
std::uint32_t crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The CRC-32C of a whole file, read front to back through the system-call
// seam; "IO" naming the file when it cannot be opened or read.
std::uint32_t file_crc32c(const std::string& path);

}  // namespace krz
