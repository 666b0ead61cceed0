// Grids: one flat array, column by column, so that the text form, the value searches
// (x outer, y inner) and region operations all walk memory in order.
#include <algorithm>
#include <cmath>
#include <utility>

#include "datastructs/ds_structures.h"
#include "base/random.h"
#include "base/stream.h"

namespace kv::ds {

namespace {

// Inclusive cell bounds; the defaults (x1 and y1 below x0 and y0) describe an empty span.
struct Span {
  int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};

// Corners in any order, clipped to the grid; false when nothing is left.
bool ClipRegion(const CDS_Grid& g, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Span& s) {
  s.x0 = std::max<int64_t>(std::min(x1, x2), 0);
  s.x1 = std::min<int64_t>(std::max(x1, x2), g.width - 1);
  s.y0 = std::max<int64_t>(std::min(y1, y2), 0);
  s.y1 = std::min<int64_t>(std::max(y1, y2), g.height - 1);
  return s.x0 <= s.x1 && s.y0 <= s.y1;
}

// Clamps a real range to the cells 0 to n - 1 and truncates it to indices; false for an empty
// axis, a NaN bound or a range wholly outside. Example: lo = -2, hi = 7, n = 5 gives a = 0, b = 4.
bool ClampSpan(double lo, double hi, int64_t n, int64_t& a, int64_t& b) {
  if (n <= 0 || std::isnan(lo) || std::isnan(hi)) return false;
  if (lo < 0) lo = 0;
  if (hi > double(n - 1)) hi = double(n - 1);
  if (lo > hi) return false;
  a = int64_t(lo);
  b = int64_t(hi);
  return true;
}

// The bounding cells of a disk: floor(m - r) up to ceil(m + r), clipped to the grid.
bool ClipDisk(const CDS_Grid& g, double xm, double ym, double r, Span& s) {
  if (std::isnan(xm) || std::isnan(ym) || std::isnan(r)) return false;
  return ClampSpan(std::floor(xm - r), std::ceil(xm + r), g.width, s.x0, s.x1) &&
         ClampSpan(std::floor(ym - r), std::ceil(ym + r), g.height, s.y0, s.y1);
}

// Cells count as points at their integer coordinates, with the rim included. Example: r = 1 around
// (0, 0) takes (1, 0) but not (1, 1), whose squared distance is 2.
inline bool InDisk(int64_t x, int64_t y, double xm, double ym, double r) {
  double dx = double(x) - xm, dy = double(y) - ym;
  return dx * dx + dy * dy <= r * r;
}

// Cells holding strings add nothing, not even to count.
inline void AddToStats(CDS_Grid::Stats& st, const RValue& c) {
  if (!c.IsReal()) return;
  double v = c.Real();
  st.sum += v;
  if (v > st.max) st.max = v;
  if (v < st.min) st.min = v;
  ++st.count;
}

}  // namespace

// Under kAdd, any pair other than two reals or two strings replaces the cell. The length is
// checked before the append, so a refused join leaves the cell as it was.
bool ApplyCell(CellOp op, RValue& cell, const RValue& v) {
  switch (op) {
    case CellOp::kSet:
      cell = v;
      return true;
    case CellOp::kAdd:
      if (cell.IsReal() && v.IsReal()) {
        cell.SetReal(cell.Real() + v.Real());
      } else if (cell.IsString() && v.IsString()) {
        if (cell.Length() + v.Length() > kMaxStringLength) return false;
        cell.Append(v.Str());
      } else {
        cell = v;
      }
      return true;
    case CellOp::kMultiply:
      if (cell.IsReal() && v.IsReal()) cell.SetReal(cell.Real() * v.Real());
      return true;
  }
  return true;
}

// Each side is checked before the product, so w * h stays at most 2^54 and cannot overflow.
// Example: 2^27 by 2 passes the side checks, and its product of 2^28 is refused. A zero side is
// allowed.
bool CDS_Grid::SizeAllowed(int64_t w, int64_t h) {
  if (w < 0 || h < 0 || w > kMaxGridCells || h > kMaxGridCells) return false;
  return w * h <= kMaxGridCells;
}

// The sizes are used as given, so they are expected to have passed SizeAllowed. Every cell starts
// as a default value.
void CDS_Grid::Create(int64_t w, int64_t h) {
  std::vector<RValue> fresh(size_t(w * h));
  cells.swap(fresh);
  width = w;
  height = h;
}

// The overlap of old and new sizes keeps each value at the same (x, y), re-indexed with the new
// height. Example: 3×4 to 2×5 moves cell (1, 2) from index 6 to index 7.
void CDS_Grid::Resize(int64_t w, int64_t h) {
  std::vector<RValue> fresh(size_t(w * h));
  const int64_t cw = std::min(w, width), ch = std::min(h, height);
  for (int64_t x = 0; x < cw; ++x) {
    for (int64_t y = 0; y < ch; ++y) fresh[size_t(x * h + y)] = std::move(At(x, y));
  }
  cells.swap(fresh);
  width = w;
  height = h;
}

// Makes 8 swaps per cell between two random cells, for example 48 swaps for a 3×2 grid. Each index
// relies on NextInt(n) staying below n.
void CDS_Grid::Shuffle() {
  if (width <= 0 || height <= 0) return;
  RandomGenerator& rng = Random();
  const uint64_t swaps = uint64_t(width) * uint64_t(height) * 8;
  for (uint64_t k = 0; k < swaps; ++k) {
    int64_t x1 = rng.NextInt(uint32_t(width));
    int64_t x2 = rng.NextInt(uint32_t(width));
    int64_t y1 = rng.NextInt(uint32_t(height));
    int64_t y2 = rng.NextInt(uint32_t(height));
    std::swap(At(x1, y1), At(x2, y2));
  }
}

bool CDS_Grid::ApplyRegion(CellOp op, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                           const RValue& v) {
  Span s;
  // An empty or fully outside region changes nothing and counts as success.
  if (!ClipRegion(*this, x1, y1, x2, y2, s)) return true;
  bool ok = true;
  for (int64_t x = s.x0; x <= s.x1; ++x) {
    RValue* col = &cells[size_t(x * height)];
    // A refused join does not stop the remaining cells.
    for (int64_t y = s.y0; y <= s.y1; ++y) ok &= ApplyCell(op, col[y], v);
  }
  return ok;
}

bool CDS_Grid::ApplyDisk(CellOp op, double xm, double ym, double r, const RValue& v) {
  Span s;
  if (!ClipDisk(*this, xm, ym, r, s)) return true;
  bool ok = true;
  for (int64_t x = s.x0; x <= s.x1; ++x) {
    for (int64_t y = s.y0; y <= s.y1; ++y) {
      if (InDisk(x, y, xm, ym, r)) ok &= ApplyCell(op, At(x, y), v);
    }
  }
  return ok;
}

bool CDS_Grid::ApplyGridRegion(CellOp op, const CDS_Grid& src, int64_t x1, int64_t y1,
                               int64_t x2, int64_t y2, int64_t xpos, int64_t ypos) {
  // The source region is clipped to the source grid first.
  int64_t xs = std::max<int64_t>(std::min(x1, x2), 0);
  int64_t xe = std::min<int64_t>(std::max(x1, x2), src.width - 1);
  int64_t ys = std::max<int64_t>(std::min(y1, y2), 0);
  int64_t ye = std::min<int64_t>(std::max(y1, y2), src.height - 1);
  // A negative target position drops the source columns that would land left of 0. Example: xpos =
  // -2 with xs = 0 gives xs = 2 and xpos = 0.
  if (xpos < 0) {
    xs -= xpos;
    xpos = 0;
  }
  if (ypos < 0) {
    ys -= ypos;
    ypos = 0;
  }
  // Trims the region at the target's far edge. Example: width 5, xpos 3, xs 0, xe 4 gives xe = 1,
  // so two columns are copied.
  if (xpos + (xe - xs) > width - 1) xe = width - 1 - xpos + xs;
  if (ypos + (ye - ys) > height - 1) ye = height - 1 - ypos + ys;
  if (xs > xe || ys > ye) return true;
  // Walking away from the target keeps a copy within one grid from reading cells it has
  // already overwritten.
  const bool xup = xs >= xpos, yup = ys >= ypos;
  bool ok = true;
  // When the source lies below the target, the walk runs from the high end. Example: xs = 0 and
  // xpos = 1 within one grid walks x from xe down to 0.
  for (int64_t i = 0; i <= xe - xs; ++i) {
    const int64_t x = xup ? xs + i : xe - i;
    for (int64_t j = 0; j <= ye - ys; ++j) {
      const int64_t y = yup ? ys + j : ye - j;
      // The value is copied, so ApplyCell never receives as its argument a cell it is writing.
      RValue v = src.At(x, y);
      ok &= ApplyCell(op, At(xpos + x - xs, ypos + y - ys), v);
    }
  }
  return ok;
}

// An empty region returns the defaults: count 0, so Mean gives 0.
CDS_Grid::Stats CDS_Grid::RegionStats(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
  Stats st;
  Span s;
  if (!ClipRegion(*this, x1, y1, x2, y2, s)) return st;
  for (int64_t x = s.x0; x <= s.x1; ++x) {
    const RValue* col = &cells[size_t(x * height)];
    for (int64_t y = s.y0; y <= s.y1; ++y) AddToStats(st, col[y]);
  }
  return st;
}

CDS_Grid::Stats CDS_Grid::DiskStats(double xm, double ym, double r) const {
  Stats st;
  Span s;
  if (!ClipDisk(*this, xm, ym, r, s)) return st;
  for (int64_t x = s.x0; x <= s.x1; ++x) {
    for (int64_t y = s.y0; y <= s.y1; ++y) {
      if (InDisk(x, y, xm, ym, r)) AddToStats(st, At(x, y));
    }
  }
  return st;
}

CDS_Grid::Match CDS_Grid::FindInRegion(int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                                       const RValue& v) const {
  Match m;
  Span s;
  if (!ClipRegion(*this, x1, y1, x2, y2, s)) return m;
  for (int64_t x = s.x0; x <= s.x1; ++x) {
    const RValue* col = &cells[size_t(x * height)];
    for (int64_t y = s.y0; y <= s.y1; ++y) {
      // The first match in x-then-y order wins, with equality decided by the comparison rule.
      if (CompareValues(col[y], v) == 0) return Match{true, x, y};
    }
  }
  return m;
}

CDS_Grid::Match CDS_Grid::FindInDisk(double xm, double ym, double r, const RValue& v) const {
  Match m;
  Span s;
  if (!ClipDisk(*this, xm, ym, r, s)) return m;
  for (int64_t x = s.x0; x <= s.x1; ++x) {
    for (int64_t y = s.y0; y <= s.y1; ++y) {
      if (InDisk(x, y, xm, ym, r) && CompareValues(At(x, y), v) == 0) return Match{true, x, y};
    }
  }
  return m;
}

// Both sides fit in int32, since each is at most 2^27. The cells follow in storage order, column
// by column.
void CDS_Grid::WriteBody(CStream& s) const {
  s.WriteInteger(int32_t(width));
  s.WriteInteger(int32_t(height));
  for (const RValue& v : cells) WriteValue(s, v);
}

void CDS_Grid::ReadBody(CStream& s) {
  int32_t w = s.ReadInteger();
  int32_t h = s.ReadInteger();
  // Checked before any allocation.
  if (!SizeAllowed(w, h)) throw ReadError("grid size not allowed");
  const uint64_t n = uint64_t(w) * uint64_t(h);
  // Each stored value takes at least 16 bytes. Example: 1000 cells need 16000 bytes left, and the
  // product cannot overflow.
  if (n * 16 > s.Remaining()) throw ReadError("grid larger than the data");
  std::vector<RValue> values;
  values.reserve(size_t(n));
  for (uint64_t i = 0; i < n; ++i) values.push_back(ReadValue(s));
  // The grid changes only after every value is read, so a ReadError partway leaves it intact.
  cells.swap(values);
  width = w;
  height = h;
}

}  // namespace kv::ds
