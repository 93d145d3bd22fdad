// The backup a krzdata command keeps of every station file it replaces or
// removes: the old file, byte for byte, under DIR/krzdata-backup/STAMP/ in
// the file's own directory (STAMP the command's start, YYYYMMDD-HHMMSS, with
// -2, -3, ... after it when that folder exists), named on standard error.
// Restoring is copying the file back.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace krzdata {

class Backup {
 public:
  static constexpr const char* kFolderName = "krzdata-backup";

  Backup();

  // Keeps the file at path before it is replaced or removed, durably: the
  // copy is on the disk before the caller goes on. Nothing when there is no
  // such file, or when this command has kept it already: the backup holds
  // the file as it was before the command's first change, whatever it
  // changed after. ToolError when the copy cannot be made.
  void keep(const std::string& path);
  // Keeps bytes the command takes out of the file at path (a record cut
  // short) on their own, as NAME.cut beside the old file's backup, durably,
  // and names them on standard error; the path they are kept at.
  std::string keep_cut(const std::string& path, std::string_view bytes);

 private:
  std::string folder_for(const std::string& dir);

  std::string stamp_;
  std::map<std::string, std::string> folders_;  // directory -> its backup folder
  std::set<std::string> kept_;                  // the paths kept so far
};

}  // namespace krzdata
