// The name index behind the tables of functions, constants and variables: which entry a
// name finds when it was added more than once, and that nothing is lost as it grows.
#include "script/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// A table as the script language's tables use one: the entry of each name added.
struct Table {
  NameTable names;
  int32_t Add(std::string_view name, bool newest_wins) {
    names.Add(name, newest_wins);
    return names.Count() - 1;
  }
  int32_t Find(std::string_view name) const { return names.Find(name); }
};

TEST(NameIndex, FirstOrNewestOfANameAndMissingNames) {
  Table first, newest;
  for (const char* n : {"x", "draw_sprite", "x", "", "draw_sprite"}) {
    first.Add(n, false);
    newest.Add(n, true);
  }
  EXPECT_EQ(first.Find("x"), 0);
  EXPECT_EQ(first.Find("draw_sprite"), 1);
  EXPECT_EQ(newest.Find("x"), 2);
  EXPECT_EQ(newest.Find("draw_sprite"), 4);
  EXPECT_EQ(newest.Find(""), 3);
  EXPECT_EQ(first.Find("X"), -1);
  EXPECT_EQ(first.Find("draw_sprit"), -1);
  EXPECT_EQ(Table().Find("x"), -1);
}

TEST(NameIndex, EveryNameIsFoundAfterGrowingAndNamesOutliveTheirSource) {
  Table t;
  t.names.Reserve(10);
  for (int i = 0; i < 20000; ++i) {
    std::string name = "name_" + std::to_string(i) + std::string(size_t(i % 40), 'z');
    ASSERT_EQ(t.Add(name, false), i);
  }  // each source string is gone by now
  std::string huge(40000, 'q');  // longer than a block of the store
  t.Add(huge, false);
  for (int i = 0; i < 20000; ++i)
    ASSERT_EQ(t.Find("name_" + std::to_string(i) + std::string(size_t(i % 40), 'z')), i);
  EXPECT_EQ(t.Find(huge), 20000);
  EXPECT_EQ(t.Find("name_20000"), -1);
}

}  // namespace
}  // namespace kv
