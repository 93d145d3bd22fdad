// What dump and load need to know of a file from its bare name: its record
// length (0 for a sequential file) and, for the sequential files of the
// catalogue, the value letters of their lines; for the catalogue's files the
// names of their values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "datafiles/field_names.hpp"

namespace krzdata {

struct FileForm {
  int record_length = 0;  // 0: sequential
  // The letters of each line of a known sequential file ("si" for IFKRZ);
  // empty when the file is not one of the catalogue's.
  std::string_view line_layout;
  // The names of the values, for a file of the catalogue.
  std::optional<krz::catalogue::NamedFile> named;
};

// The form of the file at path: the record length given, or the catalogue's
// for its bare name. ToolError when neither says it.
FileForm file_form(const std::string& path, std::optional<int> record_length);

// The named layouts of the file at path; ToolError when it has none.
krz::catalogue::NamedFile named_file_of(const std::string& path, const FileForm& form);

}  // namespace krzdata
