// The value names of the catalogue's layouts: one name per value of every
// layout of every file, none twice, and the cut text a string.
#include "datafiles/field_names.hpp"

#include <gtest/gtest.h>

#include <set>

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

}  // namespace
}  // namespace krz::catalogue
