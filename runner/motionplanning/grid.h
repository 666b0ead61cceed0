// CGrid: a motion-planning grid of cells laid over the room, each free or forbidden, and
// the breadth-first search for a shortest cell route between two room positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

struct RPathPoint;

inline constexpr int32_t kCellFree = 0;
inline constexpr int32_t kCellForbidden = -1;

// An inclusive range of columns and rows; empty when first > last on either axis.
struct RCellRange {
  int32_t first_column = 0, last_column = -1, first_row = 0, last_row = -1;
  bool Empty() const { return first_column > last_column || first_row > last_row; }
};

class CGrid {
 public:
  // A grid with a zero or negative size on any axis (or too many cells to hold) is kept as
  // an empty grid: it has no cells, every operation on it does nothing and every route
  // search fails.
  CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cell_width,
        int32_t cell_height);

  int32_t left = 0, top = 0;
  int32_t cell_width = 0, cell_height = 0;
  int32_t hcells = 0, vcells = 0;
  // Column by column: index = column * vcells + row. 0 free, -1 forbidden; positive values
  // only during a search.
  std::vector<int32_t> cells;

  bool Empty() const { return cells.empty(); }
  bool Inside(int64_t column, int64_t row) const {
    return column >= 0 && column < hcells && row >= 0 && row < vcells;
  }
  int32_t Cell(int32_t column, int32_t row) const {
    return cells[std::size_t(column) * std::size_t(vcells) + std::size_t(row)];
  }
  // Sets one cell when it lies inside the grid.
  void SetCell(int64_t column, int64_t row, int32_t value);
  void ClearAll();
  // The cells that the room rectangle (any corner order, whole pixels) touches.
  RCellRange RangeOf(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
  void SetRange(const RCellRange& range, int32_t value);

  // Searches a route from (xs, ys) to (xg, yg) (room pixels). On success `points` holds
  // the route from the start position through the centres of the cells between to the
  // goal position and the result is true; on failure `points` is left as it was. Either
  // way every cell is free or forbidden again afterwards.
  bool FindPath(int64_t xs, int64_t ys, int64_t xg, int64_t yg, bool allow_diagonal,
                std::vector<RPathPoint>& points);

 private:
  // The cell of a room position, false when the position lies outside the grid.
  bool CellAt(int64_t x, int64_t y, int32_t& column, int32_t& row) const;
  std::vector<int32_t> queue_;  // reused between searches
};

}  // namespace kv
