// Text forms: exact bytes for small structures, round trips, other kinds, hostile texts.
#include <cmath>

#include "datastructs/ds_structures.h"
#include "ds_harness.h"
#include "base/stream.h"

namespace kv::test {
namespace {

using Texts = DsTest;

// Builds the hex of one real value: kind word 0, the 8 little-endian bytes of the double, then a
// string length of 0. For example, Real("000000000000F03F") is 1.0.
std::string Real(const char* le_hex) { return std::string("00000000") + le_hex + "00000000"; }

TEST_F(Texts, ExactBytesOfSmallStructures) {
  double s = CallReal("ds_stack_create");
  Call("ds_stack_push", {s, 1});
  EXPECT_EQ(CallText("ds_stack_write", {s}), "650000000100000000000000000000000000F03F00000000");

  double l = CallReal("ds_list_create");
  Call("ds_list_add", {l, "a"});
  Call("ds_list_add", {l, -2});
  // Values follow insertion order. "a" is kind 1 with an empty real slot, length 1 and byte 61;
  // -2.0 follows as a real.
  EXPECT_EQ(CallText("ds_list_write", {l}),
            "2D01000002000000"
            "01000000000000000000000001000000" "61"
            + Real("00000000000000C0"));

  double m = CallReal("ds_map_create");
  Call("ds_map_add", {m, "k", 0.5});
  Call("ds_map_add", {m, 2, ""});
  // All keys are written first, real key 2 before "k", then all values in the same order. The
  // empty string value has kind 1 and length 0.
  EXPECT_EQ(CallText("ds_map_write", {m}),
            "9101000002000000" + Real("0000000000000040") +
                "01000000000000000000000001000000" "6B"
                "01000000000000000000000000000000" + Real("000000000000E03F"));

  double p = CallReal("ds_priority_create");
  Call("ds_priority_add", {p, "v", 3});
  // The priority 3.0 is written before its value "v".
  EXPECT_EQ(CallText("ds_priority_write", {p}),
            "F501000001000000" + Real("0000000000000840") +
                "01000000000000000000000001000000" "76");

  double g = CallReal("ds_grid_create", {2, 1});
  Call("ds_grid_set", {g, 1, 0, 1});
  // After the kind word come width 2 and height 1, then the cells (0,0) = 0 and (1,0) = 1.0.
  EXPECT_EQ(CallText("ds_grid_write", {g}),
            "590200000200000001000000" + Real("0000000000000000") + Real("000000000000F03F"));

  // An empty list is only its kind word and a count of 0.
  EXPECT_EQ(CallText("ds_list_write", {CallReal("ds_list_create")}), "2D01000000000000");
}

TEST_F(Texts, AQueueWritesItsWholeArray) {
  double q = CallReal("ds_queue_create");
  EXPECT_EQ(CallText("ds_queue_write", {q}), "C9000000000000000000000000000000");
  Call("ds_queue_enqueue", {q, 7});
  Call("ds_queue_dequeue", {q});
  // After the kind word come end 1, head 1 and an array length of 16. The dequeued 7 is still
  // written in entry 0, and the 15 unused entries are written as 0.
  std::string expect = "C9000000" "01000000" "01000000" "10000000" + Real("0000000000001C40");
  for (int i = 1; i < 16; ++i) expect += Real("0000000000000000");
  EXPECT_EQ(CallText("ds_queue_write", {q}), expect);
}

TEST_F(Texts, QueueCompactionLeavesOldEntriesAboveTheEnd) {
  double q = CallReal("ds_queue_create");
  for (int i = 1; i <= 18; ++i) Call("ds_queue_enqueue", {q, i});
  for (int i = 1; i <= 17; ++i) Call("ds_queue_dequeue", {q});
  // The 17th dequeue compacts: value 18 moves to the front, end 1, head 0; entries 1 to 17
  // keep 2 to 18, the rest of the 32 entries were never filled.
  CStream s;
  s.WriteInteger(201);
  s.WriteInteger(1);
  s.WriteInteger(0);
  s.WriteInteger(32);
  ds::WriteValue(s, RValue(18.0));
  // Entries 1 to 17 still hold 2 to 18, and entries 18 to 31 were never filled, so they are 0.
  for (int i = 1; i < 32; ++i) ds::WriteValue(s, RValue(i < 18 ? double(i + 1) : 0.0));
  EXPECT_EQ(CallText("ds_queue_write", {q}), StreamToHex(s));
  // The size is end minus head, 1 - 0.
  EXPECT_EQ(CallReal("ds_queue_size", {q}), 1);
  // Reading restores end, head and the whole array; new values go on after the end.
  double r = CallReal("ds_queue_create");
  Call("ds_queue_read", {r, CallText("ds_queue_write", {q})});
  Call("ds_queue_enqueue", {r, 99});
  // The head is read back as 0, so 18 comes out first; 99 was stored at entry 1, after the end.
  EXPECT_EQ(CallReal("ds_queue_dequeue", {r}), 18);
  EXPECT_EQ(CallReal("ds_queue_dequeue", {r}), 99);
  EXPECT_EQ(CallReal("ds_queue_empty", {r}), 1);
  EXPECT_TRUE(Errors().empty());
}

// Values whose bytes are easy to get wrong.
std::vector<Arg> Awkward() {
  // Covers zero and negative zero, a huge value, infinity, fractions with no exact binary form, an
  // empty string, a string holding a NUL and a 0xFF byte, and a 300-character string.
  return {Arg(0), Arg(-0.0), Arg(1e300), Arg(-1.5), Arg(0.1), Arg(""), Arg("x"),
          Arg(std::string("a\0b\xff", 4)), Arg(INFINITY), Arg(std::string(300, 'q'))};
}

TEST_F(Texts, EveryKindReadsBackWhatItWrote) {
  const char* kinds[] = {"stack", "queue", "list", "map", "priority", "grid"};
  for (std::string kind : kinds) {
    std::string pre = "ds_" + kind + "_";
    // A 4 x 3 grid has 12 cells, enough for the ten values placed at (i % 4, i / 4).
    double a = kind == "grid" ? CallReal("ds_grid_create", {4, 3}) : CallReal(pre + "create");
    int i = 0;
    for (const Arg& v : Awkward()) {
      if (kind == "stack") Call("ds_stack_push", {a, v.v});
      if (kind == "queue") {
        Call("ds_queue_enqueue", {a, v.v});
        // Dequeuing every third value moves the head, so the text carries a non-zero head and
        // stale entries.
        if (i % 3 == 0) Call("ds_queue_dequeue", {a});
      }
      if (kind == "list") Call("ds_list_add", {a, v.v});
      // Even positions use the real i as key; odd positions use the awkward value itself, so
      // strings and special reals are keys too.
      if (kind == "map") Call("ds_map_add", {a, i % 2 ? v.v : RValue(double(i)), v.v});
      if (kind == "priority") Call("ds_priority_add", {a, v.v, double(i % 4)});
      if (kind == "grid") Call("ds_grid_set", {a, i % 4, i / 4, v.v});
      ++i;
    }
    std::string text = CallText(pre + "write", {a});
    // The target grid starts at 1 x 1, so reading must set the size from the text.
    double b = kind == "grid" ? CallReal("ds_grid_create", {1, 1}) : CallReal(pre + "create");
    if (kind != "grid") Call(pre + "clear", {b});
    Call(pre + "read", {b, text});
    EXPECT_EQ(CallText(pre + "write", {b}), text) << kind;
    // Lower-case digits read the same; a last unpaired character is ignored.
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    double c = kind == "grid" ? CallReal("ds_grid_create", {1, 1}) : CallReal(pre + "create");
    // Reading the lower-case text plus an unpaired "F" must give the same structure as the
    // original text.
    Call(pre + "read", {c, lower + "F"});
    EXPECT_EQ(CallText(pre + "write", {c}), text) << kind;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Texts, ReadStructuresWorkAsBefore) {
  double m = CallReal("ds_map_create");
  for (int k : {5, 1, 3}) Call("ds_map_add", {m, k, k * 10});
  double m2 = CallReal("ds_map_create");
  Call("ds_map_read", {m2, CallText("ds_map_write", {m})});
  EXPECT_EQ(CallReal("ds_map_find_value", {m2, 3}), 30);
  // The read map keeps keys in the order 1, 3, 5, so the key after 3 is 5.
  EXPECT_EQ(CallReal("ds_map_find_next", {m2, 3}), 5);
  double p = CallReal("ds_priority_create");
  for (int k : {5, 1, 3}) Call("ds_priority_add", {p, k * 10, k});
  double p2 = CallReal("ds_priority_create");
  Call("ds_priority_read", {p2, CallText("ds_priority_write", {p})});
  // Priorities come back with their values: priority 1 holds 10 and priority 5 holds 50.
  EXPECT_EQ(CallReal("ds_priority_delete_min", {p2}), 10);
  EXPECT_EQ(CallReal("ds_priority_delete_max", {p2}), 50);
  double g = CallReal("ds_grid_create", {2, 2});
  Call("ds_grid_set", {g, 1, 1, 4});
  double g2 = CallReal("ds_grid_create", {7, 7});
  // Reading replaces the 7 x 7 size with 2 x 2; summing over a region larger than the grid still
  // gives only the one cell of 4.
  Call("ds_grid_read", {g2, CallText("ds_grid_write", {g})});
  EXPECT_EQ(CallReal("ds_grid_width", {g2}), 2);
  EXPECT_EQ(CallReal("ds_grid_get_sum", {g2, 0, 0, 9, 9}), 4);
}

TEST_F(Texts, AMapReadOutOfOrderKeepsItsStoredOrder) {
  // Keys 3, 1 (not sorted): searches run over the array as stored.
  double m = CallReal("ds_map_create");
  // Keys 3 and 1, then their values 30 and 10.
  std::string text = "9101000002000000" + Real("0000000000000840") + Real("000000000000F03F") +
                     Real("0000000000003E40") + Real("0000000000002440");
  Call("ds_map_read", {m, text});
  EXPECT_EQ(CallText("ds_map_write", {m}), text);
  EXPECT_EQ(CallReal("ds_map_find_first", {m}), 3);
  EXPECT_EQ(CallReal("ds_map_find_value", {m, 3}), 30);
  Call("ds_map_add", {m, 2, 20});  // after every key not greater than 2: at the end
  EXPECT_EQ(CallReal("ds_map_find_last", {m}), 2);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Texts, ATextOfAnotherKindLeavesTheStructure) {
  double s = CallReal("ds_stack_create");
  Call("ds_stack_push", {s, 4});
  double l = CallReal("ds_list_create");
  Call("ds_list_add", {l, 9});
  std::string before = CallText("ds_stack_write", {s});
  // A list text, and a text shorter than a kind word and count, both leave the stack as it was,
  // and no error is reported.
  Call("ds_stack_read", {s, CallText("ds_list_write", {l})});
  Call("ds_stack_read", {s, "00000000"});
  EXPECT_EQ(CallText("ds_stack_write", {s}), before);
  EXPECT_TRUE(Errors().empty());
}

struct Hostile {
  const char* kind;
  std::string text;
  const char* why;
};

TEST_F(Texts, DamagedTextsAreReportedAndChangeNothing) {
  const std::string one = "01000000";
  const Hostile cases[] = {
      {"stack", "", "empty text"},
      {"stack", "650000", "shorter than the kind number"},
      {"stack", "65000000G1000000", "not hexadecimal"},
      {"stack", "650000000100000000000000000000000000F03F0000000 ", "blank inside a pair"},
      {"stack", "6500000001000000", "count without values"},
      {"stack", "65000000FFFFFF7F", "huge count"},
      {"stack", "65000000FFFFFFFF", "negative count"},
      {"stack", "650000000100000007000000000000000000000000000000", "unknown value kind"},
      {"stack", "65000000010000000100000000000000000000000000FF7F", "string beyond the data"},
      {"list", "2D01000002000000" + Real("0000000000000000"), "second value missing"},
      {"queue", "C9000000000000000100000000000000", "head after end"},
      {"queue", "C9000000020000000000000001000000" + Real("0000000000000000"), "end past array"},
      {"queue", "C900000000000000FFFFFFFF00000000", "negative head"},
      {"queue", "C90000000000000000000000FFFFFF7F", "huge array"},
      {"map", "91010000" + one + Real("0000000000000000"), "value missing"},
      {"map", "91010000FFFFFF3F", "huge count"},
      {"priority", "F5010000" + one + Real("0000000000000000"), "value missing"},
      {"grid", "59020000FFFFFFFF01000000", "negative width"},
      {"grid", "59020000FFFFFF7FFFFFFF7F", "huge size"},
      {"grid", "590200000010000000100000", "size without cells"},
      {"grid", "590200000100000002000000" + Real("0000000000000000"), "cell missing"},
  };
  // Each kind first gets a "keep" entry, so a read that changed anything would show in the written
  // text.
  for (const Hostile& h : cases) {
    std::string pre = std::string("ds_") + h.kind + "_";
    double id = std::string(h.kind) == "grid" ? CallReal("ds_grid_create", {2, 2})
                                              : CallReal(pre + "create");
    if (std::string(h.kind) == "grid") Call("ds_grid_set", {id, 1, 1, "keep"});
    if (std::string(h.kind) == "stack") Call("ds_stack_push", {id, "keep"});
    if (std::string(h.kind) == "queue") Call("ds_queue_enqueue", {id, "keep"});
    if (std::string(h.kind) == "list") Call("ds_list_add", {id, "keep"});
    if (std::string(h.kind) == "map") Call("ds_map_add", {id, "keep", 1});
    if (std::string(h.kind) == "priority") Call("ds_priority_add", {id, "keep", 1});
    std::string before = CallText(pre + "write", {id});
    // Only the read's own errors are counted: exactly one kDamagedText per case.
    ClearErrors();
    Call(pre + "read", {id, h.text});
    EXPECT_EQ(Errors(), std::vector<std::string>{kDamagedText}) << h.why;
    EXPECT_EQ(CallText(pre + "write", {id}), before) << h.why;
  }
  // A real given as the text is an empty text.
  double s = CallReal("ds_stack_create");
  ClearErrors();
  Call("ds_stack_read", {s, 5});
  EXPECT_EQ(Errors(), std::vector<std::string>{kDamagedText});
}

}  // namespace
}  // namespace kv::test
