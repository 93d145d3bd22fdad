// The value names of the catalogue's layouts: one name per value of every
// layout of every file, none twice, and the cut text a string.
#include "datafiles/field_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace krz::catalogue {
namespace {

void expect_well_named(const NamedLayout& layout) {
  SCOPED_TRACE(layout.descriptor);
  ASSERT_EQ(layout.names.size(), layout.descriptor.size());
  std::set<std::string_view> names(layout.names.begin(), layout.names.end());
  if (layout.text_value != kNoText) {
    ASSERT_LT(layout.text_value, static_cast<int>(layout.descriptor.size()));
    EXPECT_EQ(layout.descriptor[layout.text_value], 's');
    for (const TextField& field : layout.text_fields) names.insert(field.name);
  }
  EXPECT_EQ(names.size(), layout.names.size() + layout.text_fields.size());
}

TEST(FieldNames, EveryLayoutOfEveryFileNamesEachValueOnce) {
  for (const DataFile& file : kAllFiles) {
    SCOPED_TRACE(file.name);
    const auto named = named_file(file.name);
    ASSERT_TRUE(named.has_value());
    expect_well_named(named->of_record(1));
    expect_well_named(named->of_record(2));
  }
  EXPECT_EQ(named_file("PMAS")->of_record(1).descriptor, kHeaderLayout);
  EXPECT_EQ(named_file("PMAS")->of_record(2).descriptor, kPatientLayout);
  EXPECT_EQ(named_file("TRANS2")->of_record(1).names[kTransaction2LinkValue - 1], "link");
  EXPECT_FALSE(named_file("KRZJRNL").has_value());
}

// A field is found by the name dump shows it under, in the record it lies
// in; a name the layout does not have is no field at all.
TEST(FieldNames, FieldsAreFoundByTheirNames) {
  struct Case {
    const char* file;
    std::size_t record;
    const char* name;
    std::size_t value;
    int cut_position;  // 0: the whole value
  } cases[] = {
      {"PMAS", 1, "next_transaction", kNextTransactionValue - 1, 0},
      {"PMAS", 2, "tail_link", 0, kTailLinkPosition},
      {"PMAS", 2, "patient_text", 0, 0},
      {"DATES", 1, "dates_mark", 0, kDatesMarkPosition},
      {"TRANSREC", 1, "link", kTransactionLinkValue - 1, 0},
      {"TRANSRC2", 1, "link", kTransaction2LinkValue - 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.name);
    const NamedLayout& layout = named_file(c.file)->of_record(c.record);
    const auto place = field_named(layout, c.name);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->name, c.name);
    EXPECT_EQ(place->value, c.value);
    EXPECT_EQ(place->cut == nullptr ? 0 : place->cut->position, c.cut_position);
    if (c.cut_position == 0) {
      EXPECT_EQ(value_field(layout, c.value).name, c.name);
    }
  }
  EXPECT_FALSE(field_named(named_file("PMAS")->of_record(1), "tail_link").has_value());
  EXPECT_FALSE(field_named(named_file("DATES")->of_record(1), "master_mark").has_value());
}

}  // namespace
}  // namespace krz::catalogue
