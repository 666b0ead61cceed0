#include "motionplanning/grid.h"

#include <algorithm>
#include <new>

#include "resources/path.h"

namespace kv {
namespace {

// Beyond this a grid would need gigabytes; such a grid is kept empty instead.
constexpr int64_t kMaxCells = int64_t(1) << 26;
// Room coordinates are clamped to this before any arithmetic, so that differences and
// divisions cannot overflow; no grid reaches that far.
constexpr int64_t kFar = int64_t(1) << 40;

int64_t Clamp(int64_t v) { return std::clamp(v, -kFar, kFar); }

// Division rounding down. Truncation would put a rectangle that lies just left of or
// above the grid (less than one cell away) into column or row 0, which it does not touch.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

CGrid::CGrid(int32_t l, int32_t t, int32_t h, int32_t v, int32_t cw, int32_t ch)
    : left(l), top(t), cell_width(cw), cell_height(ch), hcells(h), vcells(v) {
  if (h <= 0 || v <= 0 || cw <= 0 || ch <= 0 || int64_t(h) * int64_t(v) > kMaxCells) {
    hcells = vcells = 0;
    return;
  }
  try {
    cells.assign(size_t(h) * size_t(v), kCellFree);
  } catch (const std::bad_alloc&) {
    cells.clear();
    hcells = vcells = 0;
  }
}

void CGrid::SetCell(int64_t column, int64_t row, int32_t value) {
  if (Inside(column, row)) cells[size_t(column) * size_t(vcells) + size_t(row)] = value;
}

void CGrid::ClearAll() { std::fill(cells.begin(), cells.end(), kCellFree); }

RCellRange CGrid::RangeOf(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
  RCellRange r;
  if (Empty()) return r;
  x1 = Clamp(x1), x2 = Clamp(x2), y1 = Clamp(y1), y2 = Clamp(y2);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int64_t c1 = std::max<int64_t>(FloorDiv(x1 - left, cell_width), 0);
  const int64_t c2 = std::min<int64_t>(FloorDiv(x2 - left, cell_width), hcells - 1);
  const int64_t r1 = std::max<int64_t>(FloorDiv(y1 - top, cell_height), 0);
  const int64_t r2 = std::min<int64_t>(FloorDiv(y2 - top, cell_height), vcells - 1);
  if (c1 > c2 || r1 > r2) return r;
  r.first_column = int32_t(c1);
  r.last_column = int32_t(c2);
  r.first_row = int32_t(r1);
  r.last_row = int32_t(r2);
  return r;
}

void CGrid::SetRange(const RCellRange& range, int32_t value) {
  if (range.Empty()) return;
  for (int32_t c = range.first_column; c <= range.last_column; ++c) {
    int32_t* col = &cells[size_t(c) * size_t(vcells)];
    std::fill(col + range.first_row, col + range.last_row + 1, value);
  }
}

bool CGrid::CellAt(int64_t x, int64_t y, int32_t& column, int32_t& row) const {
  if (Empty()) return false;
  x = Clamp(x) - left;
  y = Clamp(y) - top;
  if (x < 0 || y < 0 || x >= int64_t(hcells) * cell_width || y >= int64_t(vcells) * cell_height)
    return false;
  column = int32_t(x / cell_width);
  row = int32_t(y / cell_height);
  return true;
}

bool CGrid::FindPath(int64_t xs, int64_t ys, int64_t xg, int64_t yg, bool diag,
                     std::vector<RPathPoint>& points) {
  int32_t sc, sr, gc, gr;
  if (!CellAt(xs, ys, sc, sr) || !CellAt(xg, yg, gc, gr)) return false;
  if (Cell(sc, sr) == kCellForbidden || Cell(gc, gr) == kCellForbidden) return false;

  const int32_t rows = vcells;
  auto index = [rows](int32_t c, int32_t r) { return size_t(c) * size_t(rows) + size_t(r); };
  // Whether (c, r) lies inside and has the given value.
  auto has = [this, &index](int32_t c, int32_t r, int32_t value) {
    return Inside(c, r) && cells[index(c, r)] == value;
  };

  // Breadth-first search; each cell enters the queue at most once, so the queue also
  // lists every cell that has to be reset afterwards.
  if (queue_.size() < cells.size()) queue_.resize(cells.size());
  size_t head = 0, tail = 0;
  const size_t start = index(sc, sr), goal = index(gc, gr);
  cells[start] = 1;
  queue_[tail++] = int32_t(start);
  bool found = false;
  while (head < tail) {
    const size_t cur = size_t(queue_[head++]);
    if (cur == goal) {
      found = true;
      break;
    }
    const int32_t c = int32_t(cur / size_t(rows)), r = int32_t(cur % size_t(rows));
    const int32_t n = cells[cur] + 1;
    // Noted before anything changes: a neighbour set below does not count as reached for
    // the diagonal rule of the same cell.
    const bool l = has(c - 1, r, 0), rt = has(c + 1, r, 0), u = has(c, r - 1, 0),
               d = has(c, r + 1, 0);
    const bool ld = has(c - 1, r + 1, 0), lu = has(c - 1, r - 1, 0),
               rd = has(c + 1, r + 1, 0), ru = has(c + 1, r - 1, 0);
    auto mark = [&](int32_t cc, int32_t rr) {
      const size_t i = index(cc, rr);
      cells[i] = n;
      queue_[tail++] = int32_t(i);
    };
    if (l) mark(c - 1, r);
    if (rt) mark(c + 1, r);
    if (u) mark(c, r - 1);
    if (d) mark(c, r + 1);
    if (diag) {
      // A diagonal step needs both cells beside it free and not yet reached.
      if (ld && l && d) mark(c - 1, r + 1);
      if (lu && l && u) mark(c - 1, r - 1);
      if (rd && rt && d) mark(c + 1, r + 1);
      if (ru && rt && u) mark(c + 1, r - 1);
    }
  }

  if (found) {
    // Walk back from the goal along values falling by one, then reverse.
    const size_t first = points.size();
    points.push_back(RPathPoint{double(xg), double(yg), 100});
    int32_t c = gc, r = gr;
    while (!(c == sc && r == sr)) {
      const int32_t want = cells[index(c, r)] - 1;
      // Diagonal moves back are taken only where neither cell beside them is forbidden,
      // as in the search: otherwise a diagonal reached at the same distance could cut
      // past the corner of a forbidden cell.
      auto open = [&](int32_t cc, int32_t rr) { return !has(cc, rr, kCellForbidden); };
      auto diag_ok = [&](int32_t dc, int32_t dr) {
        return diag && has(c + dc, r + dr, want) && open(c + dc, r) && open(c, r + dr);
      };
      int32_t nc = c, nr = r;
      if (has(c - 1, r, want)) nc = c - 1;
      else if (has(c + 1, r, want)) nc = c + 1;
      else if (has(c, r - 1, want)) nr = r - 1;
      else if (has(c, r + 1, want)) nr = r + 1;
      else if (diag_ok(-1, 1)) nc = c - 1, nr = r + 1;
      else if (diag_ok(1, 1)) nc = c + 1, nr = r + 1;
      else if (diag_ok(-1, -1)) nc = c - 1, nr = r - 1;
      else if (diag_ok(1, -1)) nc = c + 1, nr = r - 1;
      else {  // cannot happen with consistent values; fail rather than loop
        points.resize(first);
        found = false;
        break;
      }
      c = nc, r = nr;
      if (!(c == sc && r == sr))
        points.push_back(RPathPoint{double(left) + double(c) * cell_width + cell_width / 2,
                                    double(top) + double(r) * cell_height + cell_height / 2,
                                    100});
    }
    if (found) {
      points.push_back(RPathPoint{double(xs), double(ys), 100});
      std::reverse(points.begin() + std::ptrdiff_t(first), points.end());
    }
  }

  for (size_t i = 0; i < tail; ++i) cells[size_t(queue_[i])] = kCellFree;
  return found;
}

}  // namespace kv
