#include "runtime/spatial_index.h"

#include <algorithm>

#include "runtime/instance.h"

namespace kv {
namespace {

// Cell of a coordinate, clamped to the grid: boxes beyond the room share the border cells,
// which keeps overlapping boxes in overlapping cell ranges.
int32_t CellOf(int64_t v, int32_t count) {
  int64_t c = v >= 0 ? v / SpatialIndex::kCellSize : -1;
  return int32_t(std::clamp<int64_t>(c, 0, count - 1));
}

}  // namespace

SpatialIndex::Range SpatialIndex::RangeOf(int32_t l, int32_t t, int32_t r, int32_t b) const {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  Range rg{CellOf(l, cols_), CellOf(t, rows_), CellOf(r, cols_), CellOf(b, rows_), false};
  rg.large = int64_t(rg.x1 - rg.x0 + 1) * int64_t(rg.y1 - rg.y0 + 1) > kMaxCells;
  return rg;
}

SpatialIndex::Range SpatialIndex::RangeOf(const CInstance& i) const {
  return RangeOf(i.bbox_left, i.bbox_top, i.bbox_right, i.bbox_bottom);
}

void SpatialIndex::Build(const std::vector<CInstance*>& instances, int32_t room_width,
                         int32_t room_height) {
  // Generations are shared by all grids, so an instance filed by another room's grid is
  // never taken for one of this grid.
  static uint32_t last_generation = 0;
  if (++last_generation == 0) last_generation = 1;  // 0 means "not filed"
  generation_ = last_generation;
  // In 64 bits: a room may be as wide as the int range, and the cell count must not wrap.
  auto cells_for = [](int32_t size) {
    return int32_t(std::clamp<int64_t>((std::max<int64_t>(size, 1) + kCellSize - 1) / kCellSize, 1, 256));
  };
  cols_ = cells_for(room_width);
  rows_ = cells_for(room_height);
  cells_.resize(size_t(cols_) * size_t(rows_));
  for (auto& c : cells_) c.clear();
  large_.clear();
  valid_ = true;
  for (CInstance* i : instances) Insert(*i);
}

void SpatialIndex::Add(CInstance& inst, const Range& rg) {
  inst.grid.generation = generation_;
  inst.grid.x0 = rg.x0;
  inst.grid.y0 = rg.y0;
  inst.grid.x1 = rg.x1;
  inst.grid.y1 = rg.y1;
  inst.grid.large = rg.large;
  if (rg.large) {
    large_.push_back(&inst);
    return;
  }
  for (int32_t y = rg.y0; y <= rg.y1; ++y)
    for (int32_t x = rg.x0; x <= rg.x1; ++x) cells_[size_t(y) * size_t(cols_) + size_t(x)].push_back(&inst);
}

void SpatialIndex::Remove(CInstance& inst, const Range& rg) {
  auto drop = [&](std::vector<CInstance*>& v) {
    auto it = std::find(v.begin(), v.end(), &inst);
    if (it != v.end()) {
      *it = v.back();
      v.pop_back();
    }
  };
  if (rg.large) {
    drop(large_);
    return;
  }
  for (int32_t y = rg.y0; y <= rg.y1; ++y)
    for (int32_t x = rg.x0; x <= rg.x1; ++x) drop(cells_[size_t(y) * size_t(cols_) + size_t(x)]);
}

void SpatialIndex::Insert(CInstance& inst) {
  if (!valid_) return;
  Add(inst, RangeOf(inst));
}

void SpatialIndex::Update(CInstance& inst) {
  if (!valid_ || inst.grid.generation != generation_) return;
  ++changes_;
  const Range now = RangeOf(inst);
  const Range was{inst.grid.x0, inst.grid.y0, inst.grid.x1, inst.grid.y1, inst.grid.large};
  if (now.x0 == was.x0 && now.y0 == was.y0 && now.x1 == was.x1 && now.y1 == was.y1 &&
      now.large == was.large)
    return;
  Remove(inst, was);
  Add(inst, now);
}

void SpatialIndex::Query(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         std::vector<CInstance*>& out) {
  if (!valid_) return;
  if (++stamp_ == 0) {
    // The stamp wrapped: clear the marks so that no instance looks already visited.
    for (auto& c : cells_)
      for (CInstance* i : c) i->grid.stamp = 0;
    for (CInstance* i : large_) i->grid.stamp = 0;
    stamp_ = 1;
  }
  auto take = [&](CInstance* i) {
    if (i->grid.stamp == stamp_) return;
    i->grid.stamp = stamp_;
    out.push_back(i);
  };
  // The query box is clamped like the boxes, so its range is never treated as large.
  Range rg = RangeOf(left, top, right, bottom);
  for (int32_t y = rg.y0; y <= rg.y1; ++y)
    for (int32_t x = rg.x0; x <= rg.x1; ++x)
      for (CInstance* i : cells_[size_t(y) * size_t(cols_) + size_t(x)]) take(i);
  for (CInstance* i : large_) take(i);
}

}  // namespace kv
