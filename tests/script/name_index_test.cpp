// The name index behind the tables of functions, constants and variables: which entry a
// name finds when it was added more than once, and that nothing is lost as it grows.
#include "script/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

struct Table {
  NameStore store;
  NameIndex index;
  std::vector<std::string_view> names;
  int32_t Add(std::string_view name, bool replace) {
    names.push_back(store.Keep(name));
    const int32_t id = int32_t(names.size() - 1);
    index.Put(names.back(), id, replace, [this](int32_t i) { return names[size_t(i)]; });
    return id;
  }
  int32_t Find(std::string_view name) const {
    return index.Find(name, [this](int32_t i) { return names[size_t(i)]; });
  }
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
  t.index.Reserve(10);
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
