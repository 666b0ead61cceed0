// A uniform grid over the room that finds the instances whose bounding boxes may touch a
// box, so that collision queries and the collision step do not test every instance.
// The grid follows box changes through CInstance's box hook; anything that reshapes the
// instance lists invalidates it, and it is rebuilt on the next query.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

class CInstance;

class SpatialIndex {
 public:
  static constexpr int32_t kCellSize = 64;
  // Instances spanning more cells than this are kept in a list that every query visits.
  static constexpr int64_t kMaxCells = 256;

  // Forgets every instance; the next Build fills the grid again.
  void Invalidate() { valid_ = false; }
  bool Valid() const { return valid_; }
  // Fills the grid with the given instances (room size for the cell layout).
  void Build(const std::vector<CInstance*>& instances, int32_t room_width, int32_t room_height);
  template <class List>
  void BuildFrom(const List& active, int32_t room_width, int32_t room_height) {
    scratch_.clear();
    for (const auto& p : active) scratch_.push_back(&*p);
    Build(scratch_, room_width, room_height);
  }
  // Adds an instance that joined the room while the grid is valid.
  void Insert(CInstance& inst);
  // Re-files an instance whose box changed (ignored for instances of an older grid).
  void Update(CInstance& inst);
  // Appends each filed instance whose cells meet the inclusive box once (in no particular
  // order; callers filter and sort). Includes destroyed and deactivated instances.
  void Query(int32_t left, int32_t top, int32_t right, int32_t bottom,
             std::vector<CInstance*>& out);
  // Counts box changes of filed instances; callers compare it to notice moves.
  uint64_t ChangeCount() const { return changes_; }

 private:
  struct Range {
    int32_t x0, y0, x1, y1;
    bool large;
  };
  Range RangeOf(int32_t l, int32_t t, int32_t r, int32_t b) const;
  Range RangeOf(const CInstance& inst) const;
  void Add(CInstance& inst, const Range& rg);
  void Remove(CInstance& inst, const Range& rg);

  bool valid_ = false;
  uint32_t generation_ = 0;
  uint32_t stamp_ = 0;
  uint64_t changes_ = 0;
  int32_t cols_ = 1, rows_ = 1;
  std::vector<std::vector<CInstance*>> cells_;
  std::vector<CInstance*> large_;
  std::vector<CInstance*> scratch_;
};

}  // namespace kv
