// Running krz's purge in-process on a scratch station: the screen it draws
// read for its progress; the mode and the error from the run's outcome.
#include "preview_run.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "linkage/handover_name.hpp"
#include "purge/purge_run.hpp"
#include "purge/screen_texts.hpp"
#include "runtime/program_control.hpp"
#include "shared/progress.hpp"
#include "shared/tool_error.hpp"

namespace krzdata {
namespace {

// Reads the bytes the run sends to its screen: the patient number each
// pass prints, which drives a progress bar.
class ScreenReader {
 public:
  explicit ScreenReader(std::uint64_t patients) : patients_(patients) {}

  void take(std::string_view bytes) {
    // A message may be split between two pieces: the end of the last piece
    // is searched again with the new one.
    std::string text = carried_ + std::string(bytes);
    if (!progress_ && text.find(krz::kPass1Heading.text) != std::string::npos) {
      start_pass("purge, pass 1");
    }
    if (pass_ == 1 && text.find(krz::kPass2Heading.text) != std::string::npos) {
      start_pass("purge, pass 2");
    }
    if (progress_) advance_to(last_patient_number(bytes));
    carried_ = text.substr(text.size() - std::min(text.size(), kCarriedBytes));
  }

 private:
  static constexpr std::size_t kCarriedBytes = 64;

  void start_pass(const char* label) {
    progress_.reset();
    progress_ = std::make_unique<Progress>(label, patients_);
    ++pass_;
    shown_ = 0;
  }

  void advance_to(std::optional<std::uint64_t> number) {
    for (; number && shown_ < *number && shown_ < patients_; ++shown_) progress_->advance();
  }

  // The digits the piece ends with after its last cursor move, or those
  // just before that move: the number of the patient last shown.
  static std::optional<std::uint64_t> last_patient_number(std::string_view bytes) {
    std::size_t end = bytes.size();
    for (int tries = 0; tries < 2 && end > 0; ++tries) {
      const std::size_t escape = bytes.rfind('\x1b', end - 1);
      if (escape == std::string_view::npos) return std::nullopt;
      const std::size_t letter =
          bytes.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", escape + 1);
      if (letter != std::string_view::npos && letter + 1 < end) {
        const std::string_view digits = bytes.substr(letter + 1, end - letter - 1);
        if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
          return std::stoull(std::string(digits));
        }
      }
      end = escape;
    }
    return std::nullopt;
  }

  std::uint64_t patients_;
  std::string carried_;
  std::unique_ptr<Progress> progress_;
  int pass_ = 0;
  std::uint64_t shown_ = 0;
};

}  // namespace

ScratchRunResult run_purge_in(const std::string& prefix, std::uint64_t patients) {
  ScreenReader screen(patients);
  std::string started;
  krz::Runtime runtime([&](std::string_view bytes) { screen.take(bytes); },
                       [&](const std::string& path) {
                         // In place of starting the program: the run ends here.
                         started = std::filesystem::path(path).filename().string();
                         throw krz::ProgramExit{0, path};
                       });
  const krz::HandoverName handover([&prefix](const char* variable) -> const char* {
    return std::string_view(variable) == "QZSTR" ? prefix.c_str() : nullptr;
  });
  krz::PurgeRun run(runtime, handover);
  const int status = krz::run_purge(run, runtime);

  ScratchRunResult result;
  const krz::RunOutcome& outcome = run.outcome();
  result.decision = outcome.decision;
  if (outcome.entry) {
    result.mode = outcome.entry->mode;
    if (const auto& error = outcome.entry->error) {
      result.refusal = PurgeRefusal{error->code, error->text, error->line, error->record};
    }
  }
  if (started != "ZAFAIL" && started != "ZAMENU") {
    throw ToolError("the purge ended without handing over (status " + std::to_string(status) + ")");
  }
  return result;
}

}  // namespace krzdata
