// The purge's screen: every text a run shows, each at its fixed row and column.
#pragma once

#include "purge/version.hpp"
#include "terminal/screen_layout.hpp"

namespace krz {

// In the order of a run. The banner is shown before the first clearing, so it
// is erased a moment later.
inline constexpr ScreenText kBanner{{22, 0}, kVersionText};
inline constexpr ScreenText kTitle{{0, 24}, "F i l e   M a i n t e n a n c e"};
inline constexpr ScreenText kTitleUnderline{{1, 24}, "-------------------------------"};
inline constexpr ScreenText kFullPurgeMessage{{10, 18},
                                              "F i l e   P u r g e   I n   P r o g r e s s"};
inline constexpr ScreenText kQuickPurgeMessage{{10, 17},
                                               "Q u i c k   P u r g e   I n   P r o g r e s s"};
inline constexpr ScreenText kPass1Heading{{12, 27}, "PASS 1        PATIENT# "};
// The patient number of either pass, printed with the format "b.".
inline constexpr ScreenPosition kPatientNumberPosition{12, 52};
// The trailing blanks wipe the longer patient numbers of the first pass.
inline constexpr ScreenText kPass2Heading{{12, 27}, "PASS 2        PATIENT#        "};
inline constexpr ScreenText kReturningMessage{
    {11, 13}, "R e t u r n i n g   T o   S e l e c t i o n   L i s t"};

static_assert(kBanner.length() == 16);
static_assert(kTitle.length() == 31 && is_centred(kTitle));
static_assert(kTitleUnderline.length() == 31 && is_centred(kTitleUnderline));
static_assert(kFullPurgeMessage.length() == 43 && is_centred(kFullPurgeMessage));
static_assert(kQuickPurgeMessage.length() == 45 && is_centred(kQuickPurgeMessage));
static_assert(kReturningMessage.length() == 53 && is_centred(kReturningMessage));
// The two pass headings share column 27 (one column left of centre for the
// first, two right of it for the second), so the patient number stands at the
// same place in both passes.
static_assert(kPass1Heading.length() == 23 && kPass2Heading.length() == 30);
static_assert(kPass1Heading.position.column == kPass2Heading.position.column);
static_assert(kPatientNumberPosition.column > kPass1Heading.position.column + 22);

}  // namespace krz
