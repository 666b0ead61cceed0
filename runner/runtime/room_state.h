// The running room: the room's own fields plus its instance lists (active in creation
// order and re-sorted by depth before drawing, inactive, and per object the exact and
// family lists that dispatch and target loops walk).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "resources/room.h"
#include "runtime/instance.h"
#include "runtime/spatial_index.h"
#include "script/instance_base.h"

namespace kv {

struct GameData;

class RunningRoom : public InstanceWorld {
 public:
  explicit RunningRoom(const GameData& game);

  CRoom room;          // caption, size, speed, layers, views, tiles, creation code
  int32_t index = -1;  // room resource index, -1 before the first room

  std::vector<std::unique_ptr<CInstance>> active;
  std::vector<std::unique_ptr<CInstance>> inactive;

  // Per object index: active instances of exactly that object, and of it or a descendant.
  const std::vector<CInstance*>& Exact(int32_t object) const;
  const std::vector<CInstance*>& Family(int32_t object) const;

  // Copies a room resource into this running room (instances become CInstances).
  void CopyFromResource(int32_t room_index, const CRoom& resource);
  // Empties the room (all instances freed).
  void Clear();
  // Appends a new instance with the next id of the global counter.
  CInstance* AddInstance(int32_t object, double x, double y);
  // Appends an instance that already has its id (room placement, persistence).
  CInstance* AddExisting(std::unique_ptr<CInstance> inst);
  // Marks an instance destroyed (it stays in the lists until the next removal).
  void MarkDestroyed(CInstance* inst) {
    inst->destroyed = true;
    removal_pending_ = true;
  }
  // Frees the instances marked destroyed; rebuilds the lists when one was freed.
  void RemoveDestroyed();
  // Moves marked instances out of, and unmarked ones back into, the active list.
  void ApplyActivation();
  // Stable sort by decreasing depth (nothing moves when already in order).
  void SortByDepth();
  void RebuildLists();
  // The number of active, not destroyed instances of an object (and its descendants).
  int32_t CountOf(int32_t object, bool family) const;

  // InstanceWorld
  CInstanceBase* FindById(int32_t id) override;
  CInstanceBase* First(int32_t scope) override;
  void Collect(int32_t scope, std::vector<CInstanceBase*>& out) override;

  // The grid of the active instances' boxes, built when it is not valid.
  SpatialIndex& Spatial() {
    if (!spatial_.Valid()) spatial_.BuildFrom(active, room.width, room.height);
    return spatial_;
  }
  // Called when an instance's box changed.
  void BoxChanged(CInstance& inst) { spatial_.Update(inst); }

  // The global counters of instance and tile ids.
  static int32_t& LastInstanceId();
  static int32_t& LastTileId();

 private:
  void AppendToLists(CInstance* inst);

  const GameData& game_;
  // Deques: a list handed out by Exact or Family stays where it is while objects are
  // added at run time and the lists grow.
  std::deque<std::vector<CInstance*>> exact_, family_;
  uint32_t next_list_order_ = 0;
  SpatialIndex spatial_;
  // Set by MarkDestroyed (and by copies that may carry the mark), so that a step without
  // destruction does not scan the room.
  bool removal_pending_ = true;
  static const std::vector<CInstance*> kEmpty;
};

}  // namespace kv
