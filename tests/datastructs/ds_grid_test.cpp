// Grids: cell operations, regions, disks, statistics, searches and region copies.
#include <cmath>

#include "ds_harness.h"
#include "base/random.h"
#include "script/value.h"

namespace kv::test {
namespace {

// Fixture whose two helpers build a known grid and render one as text, so each test can check a
// whole grid with one string comparison.
class Grids : public DsTest {
 protected:
  // A w x h grid whose cell (x, y) holds 10 * x + y.
  double Numbered(int w, int h) {
    double g = CallReal("ds_grid_create", {w, h});
    for (int x = 0; x < w; ++x) {
      // The tens digit names the column and the units digit the row, so cell (2, 1) holds 21 and a
      // moved value shows where it came from.
      for (int y = 0; y < h; ++y) Call("ds_grid_set", {g, x, y, 10 * x + y});
    }
    return g;
  }
  // Rows from the top, cells separated by blanks (reals as `string` writes them).
  std::string Dump(double g) {
    // Sizes are read back from the grid rather than passed in, so the same dump works after a
    // resize or a copy changes them.
    int w = int(CallReal("ds_grid_width", {g})), h = int(CallReal("ds_grid_height", {g}));
    std::string out;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        RValue v = Call("ds_grid_get", {g, x, y});
        // Strings are written raw and reals in script form, so 14 appears as "14" and the string
        // cell "ab" as ab; the blank is left out only before column 0.
        out += (x ? " " : "") + (v.IsString() ? v.String() : RealToString(v.Real()));
      }
      out += "\n";
    }
    return out;
  }
};

TEST_F(Grids, CellOperationsByKind) {
  double g = CallReal("ds_grid_create", {3, 2});
  EXPECT_EQ(CallReal("ds_grid_width", {g}), 3);
  EXPECT_EQ(CallReal("ds_grid_height", {g}), 2);
  Call("ds_grid_set", {g, 0, 0, "a"});
  Call("ds_grid_add", {g, 0, 0, "b"});
  Call("ds_grid_set", {g, 1, 0, "a"});
  // Adding the real 2 to the string cell "a" leaves the real 2, as the dump below shows.
  Call("ds_grid_add", {g, 1, 0, 2});
  Call("ds_grid_set", {g, 2, 0, 3});
  Call("ds_grid_add", {g, 2, 0, 4});
  // (3 + 4) * 2 gives the 14 in the first row.
  Call("ds_grid_multiply", {g, 2, 0, 2});
  Call("ds_grid_set", {g, 0, 1, "s"});
  // Multiplying a string cell leaves "s" as it was.
  Call("ds_grid_multiply", {g, 0, 1, 3});
  Call("ds_grid_add", {g, 1, 1, "t"});  // a real cell and a string: the string is set
  Call("ds_grid_set", {g, 3, 0, 9});    // outside: nothing
  Call("ds_grid_add", {g, -1, 0, 9});
  EXPECT_EQ(Dump(g), "ab 2 14\ns t 0\n");
  // Reads outside the grid, on either axis, give 0.
  EXPECT_EQ(CallReal("ds_grid_get", {g, 3, 0}), 0);
  EXPECT_EQ(CallReal("ds_grid_get", {g, 0, -1}), 0);
  Call("ds_grid_clear", {g, "z"});
  EXPECT_EQ(Dump(g), "z z z\nz z z\n");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Grids, RegionsTakeCornersInAnyOrderAndClip) {
  double g = CallReal("ds_grid_create", {4, 3});
  // Corners (2, 1) and (1, 0) cover columns 1..2 and rows 0..1, whichever order they come in.
  Call("ds_grid_set_region", {g, 2, 1, 1, 0, 5});
  // Clipped to the single cell (3, 2), which becomes 1.
  Call("ds_grid_add_region", {g, 3, 2, 9, 9, 1});
  // Clipped to columns 0..1 and rows 1..2; only (1, 1) is nonzero there, and 5 * 3 = 15.
  Call("ds_grid_multiply_region", {g, -5, 1, 1, 8, 3});
  EXPECT_EQ(Dump(g), "0 5 5 0\n0 15 5 0\n0 0 0 1\n");
  // 5 + 5 + 15 + 5 + 1 = 31.
  EXPECT_EQ(CallReal("ds_grid_get_sum", {g, 0, 0, 3, 2}), 31);
  EXPECT_EQ(CallReal("ds_grid_get_max", {g, 3, 2, 0, 0}), 15);
  EXPECT_EQ(CallReal("ds_grid_get_min", {g, 1, 0, 2, 1}), 5);
  // (5 + 5 + 15 + 5) / 4 = 7.5.
  EXPECT_EQ(CallReal("ds_grid_get_mean", {g, 1, 0, 2, 1}), 7.5);
  // Regions entirely outside: nothing, and the statistics' start values.
  Call("ds_grid_set_region", {g, 5, 0, 9, 2, 7});
  EXPECT_EQ(CallReal("ds_grid_get_sum", {g, 5, 5, 6, 6}), 0);
  // With no cell in range the maximum keeps its start value -100000000 and the minimum its start
  // 100000000.
  EXPECT_EQ(CallReal("ds_grid_get_max", {g, 5, 5, 6, 6}), -100000000);
  EXPECT_EQ(CallReal("ds_grid_get_min", {g, 5, 5, 6, 6}), 100000000);
}

TEST_F(Grids, StatisticsSkipStringCells) {
  double g = CallReal("ds_grid_create", {2, 2});
  Call("ds_grid_set_region", {g, 0, 0, 1, 1, "s"});
  EXPECT_EQ(CallReal("ds_grid_get_max", {g, 0, 0, 1, 1}), -100000000);
  EXPECT_EQ(CallReal("ds_grid_get_min", {g, 0, 0, 1, 1}), 100000000);
  // With no real cells the mean comes out as 0.
  EXPECT_EQ(CallReal("ds_grid_get_mean", {g, 0, 0, 1, 1}), 0);
  Call("ds_grid_set", {g, 1, 1, -4});
  // The mean divides by the count of real cells only: -4 / 1, not -4 / 4.
  EXPECT_EQ(CallReal("ds_grid_get_mean", {g, 0, 0, 1, 1}), -4);
  EXPECT_EQ(CallReal("ds_grid_get_disk_max", {g, 1, 1, 0.5}), -4);
}

TEST_F(Grids, DisksCoverCellsWithinTheRadius) {
  double g = CallReal("ds_grid_create", {5, 5});
  // Distance 1 counts as inside, so the centre and its four direct neighbours are set, a plus
  // shape.
  Call("ds_grid_set_disk", {g, 2, 2, 1, 1});
  EXPECT_EQ(Dump(g), "0 0 0 0 0\n0 0 1 0 0\n0 1 1 1 0\n0 0 1 0 0\n0 0 0 0 0\n");
  // A disk over the corner is clipped; radius sqrt(2) reaches the diagonal neighbours.
  Call("ds_grid_add_disk", {g, 0, 0, std::sqrt(2.0), 10});
  EXPECT_EQ(Dump(g), "10 10 0 0 0\n10 10 1 0 0\n0 1 1 1 0\n0 0 1 0 0\n0 0 0 0 0\n");
  // (4, 4) lies sqrt(0.5), about 0.71, from the centre and (3, 4) about 1.58; the cells at 5 are
  // off the grid. The cell still holds 0 here, so this first multiply leaves 0.
  Call("ds_grid_multiply_disk", {g, 4.5, 4.5, 0.8, 7});  // touches (4, 4) only
  Call("ds_grid_set", {g, 4, 4, 2});
  Call("ds_grid_multiply_disk", {g, 4.5, 4.5, 0.8, 7});
  EXPECT_EQ(CallReal("ds_grid_get", {g, 4, 4}), 14);
  EXPECT_EQ(CallReal("ds_grid_get_disk_sum", {g, 2, 2, 1}), 5);
  // The four 10s of the corner, at most sqrt(2), about 1.41, away; (2, 0) at distance 2 falls
  // outside.
  EXPECT_EQ(CallReal("ds_grid_get_disk_sum", {g, 0, 0, 1.5}), 40);
  EXPECT_EQ(CallReal("ds_grid_get_disk_max", {g, 1, 1, 1}), 10);
  EXPECT_EQ(CallReal("ds_grid_get_disk_min", {g, 4, 4, 0}), 14);
  // Five 1s over five cells.
  EXPECT_EQ(CallReal("ds_grid_get_disk_mean", {g, 2, 2, 1}), 1);
  // NaN and far-away disks touch nothing.
  Call("ds_grid_set_disk", {g, NAN, 2, 1, 99});
  Call("ds_grid_set_disk", {g, 1e300, 2, 1, 99});
  // An infinite radius covers every cell: 40 + 5 + 14 = 59, so neither disk of 99 wrote anything.
  EXPECT_EQ(CallReal("ds_grid_get_disk_sum", {g, 2, 2, INFINITY}), 59);
}

TEST_F(Grids, ValueSearchRunsColumnByColumn) {
  double g = CallReal("ds_grid_create", {4, 4});
  Call("ds_grid_set", {g, 3, 0, "v"});
  Call("ds_grid_set", {g, 1, 3, "v"});
  Call("ds_grid_set", {g, 2, 2, 0.5});
  EXPECT_EQ(CallReal("ds_grid_value_exists", {g, 0, 0, 3, 3, "v"}), 1);
  // Columns are scanned first: (1, 3) is found before (3, 0), though (3, 0) lies in an earlier
  // row.
  EXPECT_EQ(CallReal("ds_grid_value_x", {g, 0, 0, 3, 3, "v"}), 1);
  EXPECT_EQ(CallReal("ds_grid_value_y", {g, 0, 0, 3, 3, "v"}), 3);
  // Corners (3, 3) and (2, 0) cover columns 2..3, where only (3, 0) holds "v".
  EXPECT_EQ(CallReal("ds_grid_value_x", {g, 3, 3, 2, 0, "v"}), 3);
  EXPECT_EQ(CallReal("ds_grid_value_exists", {g, 0, 0, 3, 3, "w"}), 0);
  EXPECT_EQ(CallReal("ds_grid_value_x", {g, 0, 0, 3, 3, "w"}), 0);
  // 0.500000001 matches the 0.5 at (2, 2) because reals are compared within the default precision.
  EXPECT_EQ(CallReal("ds_grid_value_y", {g, 0, 0, 3, 3, 0.500000001}), 2);
  EXPECT_EQ(CallReal("ds_grid_value_disk_exists", {g, 3, 0, 0.5, "v"}), 1);
  // Around (1, 2) with radius 1, (1, 3) at distance 1 is the only "v".
  EXPECT_EQ(CallReal("ds_grid_value_disk_x", {g, 1, 2, 1, "v"}), 1);
  EXPECT_EQ(CallReal("ds_grid_value_disk_y", {g, 1, 2, 1, "v"}), 3);
  EXPECT_EQ(CallReal("ds_grid_value_disk_exists", {g, 0, 0, 1, "v"}), 0);
}

TEST_F(Grids, RegionCopiesWithinOneGridDoNotSmear) {
  struct Case {
    int dx, dy;
    const char* expect;
  };
  // The 3x3 block at (1,1)..(3,3) of a 5x5 numbered grid moved by (dx, dy).
  const Case cases[] = {
      {1, 0, "0 10 20 30 40\n1 11 11 21 31\n2 12 12 22 32\n3 13 13 23 33\n4 14 24 34 44\n"},
      {-1, 0, "0 10 20 30 40\n11 21 31 31 41\n12 22 32 32 42\n13 23 33 33 43\n4 14 24 34 44\n"},
      {0, 1, "0 10 20 30 40\n1 11 21 31 41\n2 11 21 31 42\n3 12 22 32 43\n4 13 23 33 44\n"},
      {1, 1, "0 10 20 30 40\n1 11 21 31 41\n2 12 11 21 31\n3 13 12 22 32\n4 14 13 23 33\n"},
      {-1, -1, "11 21 31 30 40\n12 22 32 31 41\n13 23 33 32 42\n3 13 23 33 43\n4 14 24 34 44\n"},
  };
  // The expected grids require that no source cell is read after being overwritten: for dx = 1 row
  // 1 ends "11 21 31", where copying in place from the left would give "11 11 11".
  for (const Case& c : cases) {
    double g = Numbered(5, 5);
    // Arguments: target, source, two source corners, then the target position of the first corner.
    Call("ds_grid_set_grid_region", {g, g, 1, 1, 3, 3, 1 + c.dx, 1 + c.dy});
    EXPECT_EQ(Dump(g), c.expect) << c.dx << "," << c.dy;
    Call("ds_grid_destroy", {g});
  }
}

TEST_F(Grids, RegionCopiesClipAtBothGrids) {
  double src = Numbered(3, 3);
  double dst = CallReal("ds_grid_create", {3, 2});
  // Target start left of the grid: the source start moves right by as much.
  Call("ds_grid_set_grid_region", {dst, src, 0, 0, 2, 2, -1, 0});
  // Source columns 1..2 land in target columns 0..1, and only rows 0..1 fit.
  EXPECT_EQ(Dump(dst), "10 20 0\n11 21 0\n");
  // Clipped at the far sides: only source cell (1, 1) lands, at (2, 1).
  Call("ds_grid_add_grid_region", {dst, src, 2, 2, 1, 1, 2, 1});
  EXPECT_EQ(Dump(dst), "10 20 0\n11 21 11\n");
  Call("ds_grid_multiply_grid_region", {dst, src, 1, 1, 2, 2, 0, 0});
  // 10 * 11 = 110, 20 * 21 = 420, 11 * 12 = 132, 21 * 22 = 462; target column 2 would need source
  // column 3, which is outside, so 0 and 11 stay.
  EXPECT_EQ(Dump(dst), "110 420 0\n132 462 11\n");
  Call("ds_grid_set_grid_region", {dst, src, 0, 0, 0, 0, 5, 5});  // nowhere
  Call("ds_grid_set_grid_region", {dst, src, -9, -9, -5, -5, 0, 0});
  EXPECT_EQ(Dump(dst), "110 420 0\n132 462 11\n");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Grids, ResizeKeepsTheOverlap) {
  double g = Numbered(3, 3);
  Call("ds_grid_resize", {g, 4, 2});
  // The new column reads 0 and row 2 is dropped.
  EXPECT_EQ(Dump(g), "0 10 20 0\n1 11 21 0\n");
  Call("ds_grid_resize", {g, 1, 3});
  EXPECT_EQ(Dump(g), "0\n1\n0\n");
  Call("ds_grid_resize", {g, 0, 0});
  EXPECT_EQ(CallReal("ds_grid_width", {g}), 0);
  // With no cells left, any region sums to 0.
  EXPECT_EQ(CallReal("ds_grid_get_sum", {g, 0, 0, 5, 5}), 0);
  double c = CallReal("ds_grid_create", {1, 1});
  // The target takes the source's size as well as its cells: 1 x 1 becomes 2 x 2.
  Call("ds_grid_copy", {c, Numbered(2, 2)});
  EXPECT_EQ(Dump(c), "0 10\n1 11\n");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Grids, SizesThatCannotBeAllocatedAreRefused) {
  struct Case {
    double w, h;
    const char* error;
  };
  // -0.6 rounds to -1; a width of 1e300 is refused although a height of 0 means no cells; 200000 *
  // 1000 = 2e8 cells.
  const Case cases[] = {
      {-1, 5, "Grid size cannot be negative."},
      {5, -0.6, "Grid size cannot be negative."},
      {1e9, 1e9, "Grid size is too large."},
      {1e300, 0, "Grid size is too large."},
      {200000, 1000, "Grid size is too large."},
  };
  double g = Numbered(2, 2);
  for (const Case& c : cases) {
    // Clearing before each call leaves exactly the one message that call reports.
    ClearErrors();
    EXPECT_EQ(CallReal("ds_grid_create", {c.w, c.h}), -1) << c.w << "x" << c.h;
    EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    ClearErrors();
    Call("ds_grid_resize", {g, c.w, c.h});
    EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    // A refused resize leaves the old 2 x 2 contents.
    EXPECT_EQ(Dump(g), "0 10\n1 11\n");
  }
  // -0.4 rounds to 0: an empty grid, no error.
  ClearErrors();
  EXPECT_GE(CallReal("ds_grid_create", {-0.4, 3}), 0);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Grids, ShuffleDrawsTwoColumnsThenTwoRows) {
  double g = Numbered(3, 2);
  Random().seed = 777;
  Call("ds_grid_shuffle", {g});
  RandomGenerator r;
  r.seed = 777;
  int cell[3][2];
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 2; ++y) cell[x][y] = 10 * x + y;
  }
  // 8 * 6 = 48 swaps, each drawing two columns and then two rows; drawing in another order would
  // pick other cells.
  for (int k = 0; k < 8 * 6; ++k) {
    uint32_t x1 = r.NextInt(3), x2 = r.NextInt(3), y1 = r.NextInt(2), y2 = r.NextInt(2);
    std::swap(cell[x1][y1], cell[x2][y2]);
  }
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 2; ++y) EXPECT_EQ(CallReal("ds_grid_get", {g, x, y}), cell[x][y]);
  }
  // Equal seeds afterwards show the shuffle made the same number of draws.
  EXPECT_EQ(Random().seed, r.seed);
}

}  // namespace
}  // namespace kv::test
