// Values, number rules, tokens, variable lists and error texts.
#include <gtest/gtest.h>

#include <cmath>

#include "base/stream.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/general_functions.h"
#include "script/lexer.h"
#include "script/ops.h"
#include "script/value.h"
#include "script/variables.h"
#include "script_harness.h"

namespace kv::test {
namespace {

TEST(Rounding, HalvesToEven) {
  const std::pair<double, int64_t> cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2},
      {1e300, INT64_MAX}, {-1e300, INT64_MIN}, {4503599627370497.0, 4503599627370497}};
  for (auto [x, r] : cases) EXPECT_EQ(RoundHalfEven(x), r) << x;
  EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
}

// The quotient of div and mod as a 32-bit integer: truncated toward zero, wrapped to its
// low 32 bits past that range, 0 for NaN and beyond the 64-bit range; the same on the
// fast path (within 32 bits) and the slow one.
TEST(Quotient, TruncatesAndWrapsTo32Bits) {
  const struct {
    double q;
    int32_t want;
  } cases[] = {
      {0.0, 0},          {2.9, 2},           {-2.9, -2},           {2147483647.9, 2147483647},
      {-2147483648.0, -2147483647 - 1},       {-2147483648.5, -2147483647 - 1},
      {2147483648.0, -2147483647 - 1},        {4294967297.5, 1},    {-4294967297.0, -1},
      {1e19, 0},         {-1e19, 0},         {std::nan(""), 0},     {INFINITY, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(kv::QuotientToInt32(c.q), c.want) << c.q;
    EXPECT_EQ(kv::QuotientToInt32Slow(c.q), c.want) << c.q;
  }
}

TEST(RealToString, Formats) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"},           {-3, "-3"},        {0, "0"},          {-0.0, "0"},
      {0.5, "0.50"},      {-2.5, "-2.50"},   {1.0 / 3, "0.33"}, {2.0 / 3, "0.67"},
      {0.125, "0.13"},    {-0.125, "-0.13"}, {0.001, "0.00"},   {-0.001, "-0.00"},
      {9.999, "10.00"},   {123456789.126, "123456789.10"},       {1234567890.4, "1234567890.00"},
      {1e15, "1000000000000000"}, {9.3e18, "ERROR"},             {-9.3e18, "ERROR"},
      {12345678901.5, "1.234567890E+10"}};
  for (auto [x, s] : cases) EXPECT_EQ(RealToString(x), s) << x;
  EXPECT_EQ(RealToString(std::nan("")), "ERROR");
  EXPECT_EQ(RealToString(INFINITY), "ERROR");
}

TEST(RealText, Parses) {
  struct C {
    const char* text;
    bool ok;
    double value;
  };
  const C cases[] = {{"", true, 0},       {"   ", true, 0},   {"\t\r\n", true, 0},
                     {" 12.5 ", true, 12.5}, {"1e3", true, 1000}, {"-4", true, -4},
                     {"+.5", true, 0.5},  {"5.", true, 5},     {"1E-2", true, 0.01},
                     {"abc", false, 0},   {"1e", false, 0},    {".", false, 0},
                     {"1 2", false, 0},   {"0x10", false, 0},  {"--1", false, 0}};
  for (const C& c : cases) {
    double v = -1;
    EXPECT_EQ(ParseRealText(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Value, SharedStringsAppendWithoutTouchingCopies) {
  RValue a("ab");
  RValue b = a;
  a.Append("cd");
  EXPECT_EQ(a.Str(), "abcd");
  EXPECT_EQ(b.Str(), "ab");
  RValue e("");
  EXPECT_TRUE(e.IsString());
  e.Append("x");
  EXPECT_EQ(e.Str(), "x");
  RValue r(1.5);
  r = b;
  EXPECT_TRUE(r.IsString());
  r.SetReal(2);
  EXPECT_TRUE(r.IsReal());
  EXPECT_EQ(b.Str(), "ab");
  // Bytes of any value are data.
  RValue bin(std::string_view("a\0%s\xff", 5));
  EXPECT_EQ(bin.Length(), 5u);
}

struct TokenCase {
  const char* text;
  std::vector<int32_t> kinds;
};

TEST(Lexer, Tokens) {
  const TokenCase cases[] = {
      {"a<>b", {0, 207, 0, -2}},
      {"a=b", {0, 101, 0, -2}},
      {".5", {1, -2}},
      {"a.5", {0, 1, -2}},
      {"1.2.3", {1, -2}},
      {"$1.5", {1, 1, -2}},
      {"$", {1, -2}},
      {"IF if", {0, 13, -2}},
      {"x // to the end", {0, -2}},
      {"x /* open", {0, -2}},
      {"/*/ x", {0, -2}},
      {"  // c\n /* d */ ", {-2}},
      {"div mod and or not xor", {214, 215, 201, 202, 203, 216, -2}},
      {"a:=b^^c", {0, 101, 0, 216, 0, -2}},
  };
  for (const TokenCase& c : cases) {
    std::vector<RToken1> toks;
    ASSERT_TRUE(Tokenize(c.text, toks)) << c.text;
    std::vector<int32_t> kinds;
    for (auto& t : toks) kinds.push_back(t.kind);
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
}

TEST(Lexer, StringsAndPositions) {
  std::vector<RToken1> toks;
  ASSERT_TRUE(Tokenize("x = \"it's\nok\" + 'say \"hi\"'", toks));
  ASSERT_EQ(toks.size(), 6u);
  EXPECT_EQ(toks[2].text, "it's\nok");
  EXPECT_EQ(toks[2].position, 5);
  EXPECT_EQ(toks[4].text, "say \"hi\"");
  std::vector<RToken1> bad;
  EXPECT_FALSE(Tokenize("x = a ? b", bad));
  EXPECT_EQ(bad.back().position, 7);
}

TEST(Lexer, NumberValues) {
  EXPECT_EQ(NumberTokenValue("$FF"), 255);
  EXPECT_EQ(NumberTokenValue("$"), 0);
  EXPECT_DOUBLE_EQ(NumberTokenValue("1.2.3"), 1.23);
  EXPECT_DOUBLE_EQ(NumberTokenValue(".5"), 0.5);
  EXPECT_DOUBLE_EQ(NumberTokenValue("10"), 10);
}

TEST(Compile, ExpressionKinds) {
  ResetScriptState();
  CCode sum("1 + 2", CodeKind::kExpression);
  ASSERT_TRUE(sum.Compile());
  EXPECT_EQ(sum.kind(), CodeKind::kConstant);
  EXPECT_EQ(sum.constant_value().Real(), 3);
  CCode two("1 2", CodeKind::kExpression);
  ASSERT_TRUE(two.Compile());
  EXPECT_EQ(two.constant_value().Real(), 1);
  CCode empty("", CodeKind::kExpression);
  ASSERT_TRUE(empty.Compile());
  EXPECT_EQ(empty.constant_value().Real(), 0);
  CCode var("x + 1", CodeKind::kExpression);
  ASSERT_TRUE(var.Compile());
  EXPECT_EQ(var.kind(), CodeKind::kExpression);
  EXPECT_FALSE(var.Compile());
  EXPECT_EQ(RecordedErrorText(), "Internal Error: Recompiling compiled code.");
}

TEST(Compile, TreeShapes) {
  ResetScriptState();
  CCode c("global.x = local.y; var z; z = 1; w = z", CodeKind::kProgram);
  ASSERT_TRUE(c.Compile());
  const RToken& root = c.root();
  ASSERT_EQ(root.kind, kTokBlock);
  ASSERT_EQ(root.count(), 4);
  const RToken& g = root.children[0].children[0];
  EXPECT_EQ(g.kind, kTokFixedVariable);
  EXPECT_EQ(g.scope, -5);
  EXPECT_EQ(root.children[0].children[1].scope, -7);
  // z after its declaration is local; so is the read in w = z.
  EXPECT_EQ(root.children[2].children[0].scope, -7);
  EXPECT_EQ(root.children[3].children[1].scope, -7);
  EXPECT_EQ(root.children[3].children[0].scope, -6);
}

TEST(Compile, ExpressionErrorText) {
  ResetScriptState();
  CCode c("1 + + ", CodeKind::kExpression);
  EXPECT_FALSE(c.Compile());
  EXPECT_EQ(RecordedErrorText(), "Error in expression:1 + + \r position 6: Unexpected symbol in expression.");
}

TEST(ErrorText, LinesColumnsAndClamping) {
  // CR LF text: the line starts with the LF, which the column counts.
  EXPECT_EQ(FormatCodeError("a = 1;\r\nb = c;", false, 13, "M"),
            "Error in code at line 2:\r   \nb = c;\r" + std::string(7, ' ') + "^\rat position 6: M");
  // Lone LF and CR line breaks.
  EXPECT_EQ(FormatCodeError("a\nbc\rd", false, 7, "M"),
            "Error in code at line 3:\r   d\r  ^\rat position 1: M");
  // Positions before and past the text land on the first and last character.
  EXPECT_EQ(FormatCodeError("abc", false, 0, "M"), "Error in code at line 1:\r   abc\r  ^\rat position 1: M");
  EXPECT_EQ(FormatCodeError("abc", false, 99, "M"), "Error in code at line 1:\r   abc\r    ^\rat position 3: M");
}

TEST(VariableList, OrderIndexAndSavedForm) {
  CVariableList list;
  for (int32_t id : {100005, 3, 100001, 250000}) list.Set(id, 0, RValue(double(id)));
  list.Set(100001, 32000 * 2 + 3, RValue("x"));
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.At(0).id, 100005);
  EXPECT_EQ(list.At(3).id, 250000);
  EXPECT_EQ(list.Get(3, 0)->Real(), 3);
  EXPECT_EQ(list.Get(100001, 64003)->Str(), "x");
  EXPECT_NE(list.Get(100001, 64000), nullptr);
  EXPECT_EQ(list.Get(100001, 32000), nullptr);
  EXPECT_EQ(list.Get(100001, 64004), nullptr);
  EXPECT_EQ(list.Get(7, 0), nullptr);

  CStream s;
  list.Save(s);
  s.SetPosition(0);
  CVariableList back;
  ASSERT_TRUE(back.Load(s));
  ASSERT_EQ(back.Count(), 4u);
  EXPECT_EQ(back.At(1).id, 3);
  EXPECT_EQ(back.Get(100001, 64003)->Str(), "x");
  EXPECT_EQ(back.Get(250000, 0)->Real(), 250000);

  CStream wrong;
  wrong.WriteInteger(441);
  wrong.SetPosition(0);
  EXPECT_FALSE(back.Load(wrong));
  EXPECT_EQ(back.Count(), 0u);
}

// Ids far beyond the list's size are searched rather than indexed (a damaged saved game
// must not make every list millions of entries long); once the list grows enough for the
// index to reach them they are indexed like the rest. Every lookup answers the same.
TEST(VariableList, FarIdsAreFoundBeforeAndAfterTheIndexReachesThem) {
  CVariableList list;
  const int32_t far = 100000 + 20000000, middle = 100000 + 6000;
  list.Set(far, 0, RValue(1.0));
  list.Set(middle, 0, RValue(2.0));
  list.Set(3, 0, RValue(3.0));
  auto check = [&](int added) {
    EXPECT_EQ(list.Get(far, 0)->Real(), 1) << added;
    EXPECT_EQ(list.Get(middle, 0)->Real(), 2) << added;
    EXPECT_EQ(list.Get(3, 0)->Real(), 3) << added;
    EXPECT_EQ(list.Get(middle + 1, 0), nullptr) << added;
    EXPECT_EQ(list.Get(far + 1, 0), nullptr) << added;
    for (int i = 0; i < added; ++i) EXPECT_EQ(list.Get(100000 + i * 2, 0)->Real(), i) << i;
  };
  check(0);
  // 400 more variables let the index grow past the middle id (16 x 408 > 6000).
  for (int i = 0; i < 400; ++i) list.Set(100000 + i * 2, 0, RValue(double(i)));
  list.Set(100000 + 7000, 0, RValue(4.0));
  check(400);
  EXPECT_EQ(list.Get(100000 + 7000, 0)->Real(), 4);
  CVariableList copy(list);
  EXPECT_EQ(copy.Get(middle, 0)->Real(), 2);
  EXPECT_EQ(copy.Get(far, 0)->Real(), 1);
}

TEST(VariableList, TruncatedSavedFormThrows) {
  CStream s;
  s.WriteInteger(440);
  s.WriteInteger(1000000000);  // a hostile count, then nothing
  s.SetPosition(0);
  CVariableList list;
  EXPECT_THROW(list.Load(s), ReadError);
}

TEST(VariableNames, IdsAndNames) {
  int32_t a = VariableIdOfName("some_name_for_ids");
  EXPECT_GE(a, kFirstGameVariableId);
  EXPECT_EQ(VariableIdOfName("some_name_for_ids"), a);
  EXPECT_EQ(VariableName(a), "some_name_for_ids");
  EXPECT_LT(VariableIdOfName("argument0"), kFirstGameVariableId);
  EXPECT_EQ(VariableName(499), "<unknown built-in variable>");
  EXPECT_EQ(VariableName(90000000), "<unknown variable>");
}

TEST(GlobalVariables, SavedFormAndFlags) {
  ResetScriptState();
  int32_t id = GameVariableId("gv_saved");
  GlobalVariables::Declare(id);
  GlobalVariables::List().Set(id, 0, RValue(4.0));
  GlobalVariables::Declare(kFirstGameVariableId + 20000);  // beyond the first flag table
  CStream s;
  GlobalVariables::Save(s);
  GlobalVariables::Reset();
  EXPECT_FALSE(GlobalVariables::IsDeclared(id));
  s.SetPosition(0);
  ASSERT_TRUE(GlobalVariables::Load(s));
  EXPECT_TRUE(GlobalVariables::IsDeclared(id));
  EXPECT_TRUE(GlobalVariables::IsDeclared(kFirstGameVariableId + 20000));
  EXPECT_EQ(GlobalVariables::List().Get(id, 0)->Real(), 4);
}

}  // namespace
}  // namespace kv::test

// The constant table looks names up without copying them: the newest constant of a name is
// found, also after the table has grown past the room it reserves at start and moved.
TEST(ConstantTable, TheNewestOfANameIsFoundAsTheTableGrows) {
  const int32_t before = kv::ConstantTable::Count();
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "kvtest_constant_" + std::to_string(i % 1500);
    kv::ConstantTable::AddReal(name, double(i));
  }
  EXPECT_EQ(kv::ConstantTable::Count(), before + 5000);
  for (int k = 0; k < 1500; k += 7) {
    kv::RValue v;
    ASSERT_TRUE(kv::ConstantTable::Find("kvtest_constant_" + std::to_string(k), v)) << k;
    // Written at i = k, k + 1500, k + 3000 and (below 500) k + 4500.
    EXPECT_EQ(v.Real(), double(k < 500 ? k + 4500 : k + 3000)) << k;
  }
  kv::RValue v;
  EXPECT_FALSE(kv::ConstantTable::Find("kvtest_constant_1500", v));
  // Built-in functions are still found by name.
  EXPECT_GE(kv::FunctionTable::Find("show_debug_message"), 0);
}
