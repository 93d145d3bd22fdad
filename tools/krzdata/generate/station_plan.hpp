// The plan of a synthetic station: which patients have chains, how long,
// where each transaction lies and which transaction follows it. Planned in
// compact arrays first, so the files can then be written one after another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "random.hpp"

namespace krzdata {

// A transaction's place: bit 31 the file (0 TRANSREC, 1 TRANSRC2), the rest
// its record number. kNoPlace is no link, kEndPlace the end of a chain.
using PackedPlace = std::uint32_t;
inline constexpr PackedPlace kNoPlace = 0;
inline constexpr PackedPlace kEndPlace = 0xFFFFFFFFu;
inline constexpr PackedPlace kSecondFileBit = 0x80000000u;
// Six digits in a link.
inline constexpr std::uint32_t kMaxRecordsPerFile = 999999;

inline PackedPlace pack_place(int file, std::uint32_t record) {
  return (file == 0 ? 0 : kSecondFileBit) | record;
}
inline int file_of(PackedPlace place) {
  return (place & kSecondFileBit) != 0 ? 1 : 0;
}
inline std::uint32_t record_of(PackedPlace place) {
  return place & ~kSecondFileBit;
}
// "0000042", "1000042", "0000000" for no link, "END". A link into TRANSRC2
// takes odd_selector in place of "1" when one is given.
std::string link_text(PackedPlace place, char odd_selector = 0);

struct PlannedPatient {
  enum class Kind : std::uint8_t { kDeleted, kChainless, kWithChain };
  Kind kind = Kind::kWithChain;
  char mark_mode = '0';
  std::uint32_t length = 0;           // transactions on the chain
  std::uint32_t master_position = 0;  // 1-based place of the mark on the chain, 0: none
  std::uint32_t dates_position = 0;
  PackedPlace head = kNoPlace, tail = kNoPlace, master_mark = kNoPlace, dates_mark = kNoPlace;
  // The selector the patient's marks and tail are written with when they
  // name TRANSRC2 and another program of the suite wrote them so (0: "1").
  char odd_selector = 0;
};

struct StationPlan {
  std::vector<PlannedPatient> patients;  // patient n at index n - 1
  // Per transaction file, indexed by record number (index 0 unused): the
  // successor's place and the owning patient.
  std::vector<PackedPlace> next[2];
  std::vector<std::uint32_t> owner[2];

  std::uint32_t record_count(int file) const {
    return static_cast<std::uint32_t>(next[file].size() - 1);
  }
};

// Chains of about average_length transactions per patient on average,
// appended in a shuffled order over both files as years of visits would
// append them. ToolError when the transactions would not fit six-digit links.
StationPlan plan_station(std::uint32_t patients, std::uint32_t average_length, Random& random);

}  // namespace krzdata
