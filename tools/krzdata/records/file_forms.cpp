// The catalogue's record lengths, sequential layouts and value names, looked
// up by bare name.
#include "file_forms.hpp"

#include <filesystem>

#include "datafiles/catalogue.hpp"
#include "shared/tool_error.hpp"

namespace krzdata {

namespace catalogue = krz::catalogue;

FileForm file_form(const std::string& path, std::optional<int> record_length) {
  const std::string bare_name = std::filesystem::path(path).filename().string();
  const auto entry = catalogue::find_file(bare_name);
  // A given length is enough for a file the catalogue does not know. Past this check entry is set
  // whenever record_length is not, which the choice of length below relies on.
  if (!record_length && !entry) {
    throw ToolError(path + ": \"" + bare_name +
                    "\" is not a file of the catalogue; give its --record-length");
  }
  FileForm form;
  if (entry) form.named = catalogue::named_file(entry->name);
  // The given length wins even when it is 0, so an unknown file with length 0 is taken as
  // sequential.
  form.record_length = record_length ? *record_length : entry->record_length;
  // load sizes its slot buffer from this number cast to std::size_t, where -1 would become a huge
  // size.
  if (form.record_length < 0) throw ToolError("a record length is 0 or more");
  // With no layout set here, dump fits no line to it and writes each unquoted number as a Decimal.
  if (form.record_length == 0 && entry) {
    if (entry->name == catalogue::kStatus.name) form.line_layout = catalogue::kStatusLayout;
    if (entry->name == catalogue::kPointer.name) form.line_layout = catalogue::kPointerLayout;
  }
  return form;
}

catalogue::NamedFile named_file_of(const std::string& path, const FileForm& form) {
  if (!form.named) {
    throw ToolError(path + ": \"" + std::filesystem::path(path).filename().string() +
                    "\" is not a file of the catalogue, so its values have no names; leave out "
                    "--fields");
  }
  return *form.named;
}

}  // namespace krzdata
