// The bytes a whole run sends to the operator's terminal, for an ANSI
// terminal and for a terminal with a cursor-addressing lead-in.
#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

// Checks the exact bytes one quick purge sends to the terminal, once with ANSI sequences and once
// with lead-in addressing. Both tests share this station of one patient with a single transaction,
// run krz as a separate process and compare the whole captured screen, so an extra or missing byte
// fails them. The terminal fields must be set before this call, because it ends by writing the
// hand-over file from them.
void quick_purge_of_one_patient(Station& station) {
  station.write_status("120192", 7);
  Patient p;
  p.head = p.tail = p.master_mark = "0000001";
  station.write_patients({p});
  station.write_transactions({{"t1", "END"}}, {});
  station.write_handover();
}

TEST(Screen, WholeRunOnAnAnsiTerminal) {
  Station station;
  quick_purge_of_one_patient(station);
  RunResult result = station.run_krz();
  // The empty string in front makes each plus a string concatenation, as two literals cannot be
  // added. ANSI rows and columns count from 1.
  const std::string expected = std::string() +
                               "\x1b[23;1f"
                               "KRZ-3.5:11/24/92" +
                               "\x1b[2J" +
                               "\x1b[1;25f"
                               "F i l e   M a i n t e n a n c e" +
                               "\x1b[2;25f"
                               "-------------------------------" +
                               "\x1b[11;18f"
                               "Q u i c k   P u r g e   I n   P r o g r e s s" +
                               "\x1b[13;28f"
                               "PASS 1        PATIENT# " +
                               "\x1b[13;53f"
                               "1" +
                               "\x1b[2J" +
                               "\x1b[12;14f"
                               "R e t u r n i n g   T o   S e l e c t i o n   L i s t";
  EXPECT_EQ(result.screen, expected);
}

// Lead-in "ESC =", column offset 32, row offset 31: the column byte first.
TEST(Screen, WholeRunOnALeadInTerminal) {
  Station station;
  station.terminal_type = "\x1b=";
  station.col_offset = 32;
  station.row_offset = 31;
  station.swap = 0;
  station.clear_sequence = '\x1a';
  quick_purge_of_one_patient(station);
  RunResult result = station.run_krz();
  // Takes rows and columns from 0, so each is one less than in the ANSI test: 23;1 there is at(22,
  // 0) here, sent as column byte 32 and row byte 53.
  auto at = [](int row, int column) {
    return std::string("\x1b=") + static_cast<char>(column + 32) + static_cast<char>(row + 31);
  };
  const std::string expected = at(22, 0) + "KRZ-3.5:11/24/92" + "\x1a" + at(0, 24) +
                               "F i l e   M a i n t e n a n c e" + at(1, 24) +
                               "-------------------------------" + at(10, 17) +
                               "Q u i c k   P u r g e   I n   P r o g r e s s" + at(12, 27) +
                               "PASS 1        PATIENT# " + at(12, 52) + "1" + "\x1a" + at(11, 13) +
                               "R e t u r n i n g   T o   S e l e c t i o n   L i s t";
  EXPECT_EQ(result.screen, expected);
}

}  // namespace
}  // namespace krz::testing
