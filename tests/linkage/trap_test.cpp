// The error traps, the chain to the next program and the start-up
// registration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "linkage/common_area.hpp"
#include "linkage/trap.hpp"
#include "purge/program_slots.hpp"
#include "tests/linkage/handover_fixture.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

using ::testing::ElementsAre;

// Drives the run-time's error handling and its program hand-over from the outside. The trap tests
// pass a throwing body and a handler to with_error_trap or with_end_of_data_trap, and locals
// captured by reference record what ran and in which order. The chain tests let rt_chain write a
// common area and start a program through the Runtime; load_common then reads the area back under
// the same HandoverName. The last test checks what register_program leaves in the Runtime.
TEST(ErrorTrap, ErrorInBodyAbandonsTheRestAndReachesTheHandler) {
  std::vector<std::string> steps;
  with_error_trap(
      [&] {
        steps.push_back("before");
        rt_raise(codes::kOverflow);
        steps.push_back("after");  // never runs
      },
      [&](const RuntimeError& error) {
        steps.push_back("handler " + error_code_letters(error.code()));
      });
  // ElementsAre compares order and count, so a stray "after" or a second handler call fails here
  // too.
  EXPECT_THAT(steps, ElementsAre("before", "handler OF"));
}

TEST(ErrorTrap, BodyWithoutErrorNeverRunsTheHandler) {
  bool handled = false;
  with_error_trap([] {}, [&](const RuntimeError&) { handled = true; });
  EXPECT_FALSE(handled);
}

TEST(ErrorTrap, ErrorInsideTheHandlerGoesToTheTrapOutside) {
  // The main handler arms its fallback trap around the hand-over that fails.
  std::vector<std::string> steps;
  with_error_trap(
      [&] {
        with_error_trap([] { rt_raise(codes::kFileOpen); },
                        [&](const RuntimeError& first) {
                          steps.push_back("main " + error_code_letters(first.code()));
                          // Raised while the inner handler is still running. Were the inner trap
                          // to catch it again, a second "main" step would appear instead of
                          // "fallback CP".
                          rt_raise(codes::kChainFailed);
                        });
      },
      [&](const RuntimeError& second) {
        steps.push_back("fallback " + error_code_letters(second.code()));
      });
  EXPECT_THAT(steps, ElementsAre("main FO", "fallback CP"));
}

// Whatever the body throws reaches the handler as a run-time error with a
// readable text; only leaving the program passes the trap.
TEST(ErrorTrap, EveryExceptionReachesTheHandlerAsARunTimeError) {
  struct Case {
    // A plain function pointer, which each lambda in the table converts to because it captures
    // nothing.
    void (*thrower)();
    const char* letters;
    const char* text_part;
  };
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "OM", "out of memory"},
      {[] {
         throw std::filesystem::filesystem_error("cannot rename", "/station/trans/TRANS",
                                                 "/station/trans/TRANSREC",
                                                 std::make_error_code(std::errc::io_error));
       },
       "IO", "cannot rename"},
      {[] { throw std::length_error("basic_string::_M_create"); }, "XF", "basic_string"},
      {[] { throw 42; }, "XF", "unknown"},
  };
  for (const Case& c : cases) {
    // The thrown standard exceptions and the int carry no line of their own, so the 253 expected
    // below can only come from this setting.
    set_source_line(253);
    std::string letters, text;
    std::int16_t line = 0;
    with_error_trap(c.thrower, [&](const RuntimeError& error) {
      letters = error_code_letters(error.code());
      text = error.text();
      line = error.line();
    });
    EXPECT_EQ(letters, c.letters) << text;
    EXPECT_THAT(text, ::testing::HasSubstr(c.text_part));
    EXPECT_EQ(line, 253) << text;
  }
  std::string fs_text;
  // The loop checks one part of the text per case; this second run checks that the file's path is
  // in it as well. Index 1 is the filesystem_error row, so reordering the table breaks this.
  with_error_trap(cases[1].thrower, [&](const RuntimeError& error) { fs_text = error.text(); });
  EXPECT_THAT(fs_text, ::testing::HasSubstr("/station/trans/TRANS"));

  bool handled = false;
  EXPECT_THROW(with_error_trap(
                   [] {
                     throw ProgramExit{3, {}};
                   },
                   [&](const RuntimeError&) { handled = true; }),
               ProgramExit);
  EXPECT_FALSE(handled);
}

TEST(EndOfDataTrap, EndOfItsChannelReachesItsHandler) {
  bool loop_ended = false;
  with_error_trap(
      [&] {
        with_end_of_data_trap(
            14,
            [] {
              // The loop has no exit but the exception, as a read loop that runs until its data
              // ends.
              for (;;) throw EndOfData(14, "end of data on channel 14");
            },
            [&](const EndOfData& end) { loop_ended = end.channel() == 14; });
      },
      [](const RuntimeError&) { FAIL() << "the end of data is no error here"; });
  EXPECT_TRUE(loop_ended);
}

TEST(EndOfDataTrap, OtherErrorsGoToTheOuterTrap) {
  std::vector<ErrorCode> outer;
  // Generic because the two lambdas passed in have different types. The codes of both calls
  // collect in the one vector, in call order.
  auto pass = [&](auto&& raise) {
    with_error_trap(
        [&] {
          with_end_of_data_trap(14, raise,
                                [](const EndOfData&) { FAIL() << "not this channel's end"; });
        },
        [&](const RuntimeError& error) { outer.push_back(error.code()); });
  };
  pass([] { rt_raise(codes::kRecordRange); });
  // The right kind of exception but channel 1, not the trapped 14, so it passes on and the outer
  // handler sees it as a RuntimeError with kEndOfData.
  pass([] { throw EndOfData(1, "end of data on channel 1"); });
  EXPECT_THAT(outer, ElementsAre(codes::kRecordRange, codes::kEndOfData));
}

TEST(Chain, WritesTheAreaThenStartsTheProgram) {
  testing::StationDirectory station;
  HandoverName name(testing::environment("07", station.prefix()));
  testing::RecordingRuntime run;
  PurgeCommonArea area;
  area.program_dir() = StringVar("/suite/");
  area.error_text() = StringVar("overflow");
  // Even a chain that succeeds does not return: it leaves by ProgramExit. The path joins "/suite/"
  // and "ZAFAIL".
  EXPECT_THROW(rt_chain(run.runtime, area, name, rt_concat(area.program_dir(), make_temp("ZAFAIL")),
                        owner_only()),
               ProgramExit);
  EXPECT_THAT(run.started, ElementsAre("/suite/ZAFAIL"));

  // A fresh area, so "overflow" can only have come through the hand-over.
  PurgeCommonArea received;
  load_common(run.runtime, received, name);
  EXPECT_EQ(received.error_text().view(), "overflow");
}

TEST(Chain, FailedStartRaisesAndRemovesTheHandoverFile) {
  testing::StationDirectory station;
  HandoverName name(testing::environment(std::nullopt, station.prefix()));
  // The second callback starts the program; raising there stands for a start that fails.
  Runtime runtime(
      [](std::string_view) {},
      [](const std::string& path) { rt_raise(codes::kChainFailed, "cannot start " + path); });
  PurgeCommonArea area;
  try {
    rt_chain(runtime, area, name, make_temp("/suite/ZAMENU"), owner_only());
    // Reached only if rt_chain returns normally.
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), codes::kChainFailed);
  }
  EXPECT_FALSE(std::filesystem::exists(name.path()));
}

TEST(Registration, HandsOverModeTwoAndTheProgramCell) {
  testing::RecordingRuntime run;
  register_program(run.runtime);
  EXPECT_EQ(run.runtime.registered_mode, 2);
  EXPECT_EQ(run.runtime.registered_cell, program_registration_cell());
  // Needed beside the comparison above, which two null pointers would also satisfy.
  EXPECT_NE(program_registration_cell(), nullptr);
  EXPECT_EQ(dim_array_service, &dim_array);
}

}  // namespace
}  // namespace krz
