// The files of a restore, written one after another.
#include "restore_write.hpp"

#include "shared/mapped_file.hpp"
#include "shared/replacing_file.hpp"

namespace krzdata {
namespace {

// The old file's first records as they are, then the plan's records.
void write_file(const FileRewrite& rewrite, Backup& backup) {
  const RecordView old_file(rewrite.path, rewrite.record_length);
  ReplacingFile file(rewrite.path);
  if (rewrite.kept_records > 0) {
    const auto kept = old_file.slots_from(1).first(rewrite.kept_records * rewrite.record_length);
    file.write_at(0, {reinterpret_cast<const char*>(kept.data()), kept.size()});
  }
  for (const auto& [record, slot] : rewrite.records) {
    file.write_at((record - 1) * rewrite.record_length,
                  {reinterpret_cast<const char*>(slot.data()), slot.size()});
  }
  file.commit(&backup);
}

}  // namespace

void write_restore(const RestorePlan& plan, Backup& backup) {
  for (const FileRewrite& rewrite : plan.files) write_file(rewrite, backup);
}

}  // namespace krzdata
