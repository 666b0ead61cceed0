/*
 * Keeps the running room's owned instance lists and derives per-object exact and family pointer
 * lists plus a spatial grid from the active list. Each change to active either appends through
 * AppendToLists or rebuilds everything through RebuildLists, because the derived lists hold raw
 * pointers into active. Destroying and deactivating only set marks; the instances leave the lists
 * when RemoveDestroyed or ApplyActivation runs, so loops in between still meet marked instances
 * and check the destroyed flag themselves.
 */
#include "runtime/room_state.h"

#include "resources/game_data.h"
#include "resources/object.h"
#include "runtime/runtime_state.h"

namespace kv {

const std::vector<CInstance*> RunningRoom::kEmpty;

RunningRoom::RunningRoom(const GameData& game) : game_(game) {
  // Box changes reach the grid of the room that runs now.
  CInstance::box_changed = [](CInstance& inst) {
    if (RunningRoom* r = Runtime().room) r->BoxChanged(inst);
  };
}

int32_t& RunningRoom::LastInstanceId() {
  // A function static, so every RunningRoom shares one counter; AddInstance pre-increments it,
  // making the first new id kFirstInstanceId + 1.
  static int32_t v = kFirstInstanceId;
  return v;
}

int32_t& RunningRoom::LastTileId() {
  static int32_t v = 10000000;
  return v;
}

const std::vector<CInstance*>& RunningRoom::Exact(int32_t object) const {
  // A negative or too-large index gets the shared empty list and never grows the storage, e.g.
  // Exact(-1) or an object added after the last rebuild.
  return object >= 0 && size_t(object) < exact_.size() ? exact_[object] : kEmpty;
}

const std::vector<CInstance*>& RunningRoom::Family(int32_t object) const {
  return object >= 0 && size_t(object) < family_.size() ? family_[object] : kEmpty;
}

void RunningRoom::Clear() {
  active.clear();
  inactive.clear();
  RebuildLists();
}

void RunningRoom::CopyFromResource(int32_t room_index, const CRoom& r) {
  Clear();
  index = room_index;
  room = CRoom{};
  room.caption = r.caption;
  room.width = r.width;
  room.height = r.height;
  room.speed = r.speed;
  room.persistent = r.persistent;
  room.background_colour = r.background_colour;
  room.show_background_colour = r.show_background_colour;
  room.creation_code = r.creation_code;
  room.backgrounds = r.backgrounds;
  room.views_enabled = r.views_enabled;
  room.views = r.views;
  room.tiles = r.tiles;
  for (const RRoomInstance& ri : r.instances) {
    auto inst = std::make_unique<CInstance>(ri.id, ri.x, ri.y, ri.object_index);
    inst->creation_code = ri.creation_code;
    active.push_back(std::move(inst));
  }
  RebuildLists();
}

void RunningRoom::AppendToLists(CInstance* inst) {
  // list_order counts appends since the last rebuild, which resets it so the first instance gets
  // 1.
  inst->list_order = ++next_list_order_;
  spatial_.Insert(*inst);
  const int32_t o = inst->object_index;
  // Objects added while the game runs get their lists when their first instance comes.
  if (o >= 0 && size_t(o) >= exact_.size() && size_t(o) < game_.objects.Count()) {
    exact_.resize(game_.objects.Count());
    family_.resize(game_.objects.Count());
  }
  if (o < 0 || size_t(o) >= exact_.size()) return;
  exact_[o].push_back(inst);
  // The family lists of the object and of every ancestor, stopping at the first parent
  // index that names no object (and at a loop in a damaged parent chain).
  int32_t cur = o;
  for (size_t guard = 0; cur >= 0 && size_t(cur) < family_.size() && guard <= family_.size();
       ++guard) {
    family_[cur].push_back(inst);
    const CObject* obj = game_.objects.Get(cur);
    if (!obj) break;
    cur = obj->parent_index;
    if (!game_.objects.Exists(cur)) break;
  }
}

void RunningRoom::RebuildLists() {
  const size_t n = game_.objects.Count();
  exact_.resize(n);
  family_.resize(n);
  for (auto& l : exact_) l.clear();
  for (auto& l : family_) l.clear();
  // The grid is only invalidated here; Spatial() rebuilds it on first use, after all appends are
  // done.
  spatial_.Invalidate();
  next_list_order_ = 0;
  for (auto& inst : active) AppendToLists(inst.get());
}

CInstance* RunningRoom::AddExisting(std::unique_ptr<CInstance> inst) {
  CInstance* p = inst.get();
  // An instance that arrives already marked destroyed makes the next RemoveDestroyed scan the
  // room.
  removal_pending_ |= p->destroyed;
  active.push_back(std::move(inst));
  AppendToLists(p);
  return p;
}

CInstance* RunningRoom::AddInstance(int32_t object, double x, double y) {
  int32_t id = ++LastInstanceId();
  return AddExisting(std::make_unique<CInstance>(id, x, y, object));
}

void RunningRoom::RemoveDestroyed() {
  if (!removal_pending_) return;
  removal_pending_ = false;
  size_t out = 0;
  for (size_t i = 0; i < active.size(); ++i)
    if (!active[i]->destroyed) active[out++] = std::move(active[i]);
  // Nothing was destroyed: the lists still point at live instances, so the rebuild is skipped.
  if (out == active.size()) return;
  active.resize(out);
  // The freed instances' pointers are still in the exact, family and grid lists, so they must be
  // rebuilt.
  RebuildLists();
}

void RunningRoom::ApplyActivation() {
  removal_pending_ = true;  // returning instances may carry the destroyed mark
  bool moved = false;
  std::vector<std::unique_ptr<CInstance>> back;
  size_t keep = 0;
  // Instances whose mark was cleared go to the end of active, after every instance already there.
  for (size_t i = 0; i < inactive.size(); ++i) {
    if (!inactive[i]->deactivated)
      back.push_back(std::move(inactive[i]));
    else
      inactive[keep++] = std::move(inactive[i]);
  }
  inactive.resize(keep);
  if (!back.empty()) moved = true;
  for (auto& b : back) active.push_back(std::move(b));
  keep = 0;
  // This second pass only moves instances marked now; those just brought back are unmarked and
  // stay.
  for (size_t i = 0; i < active.size(); ++i) {
    if (active[i]->deactivated) {
      inactive.push_back(std::move(active[i]));
      moved = true;
    } else {
      active[keep++] = std::move(active[i]);
    }
  }
  active.resize(keep);
  if (moved) RebuildLists();
}

void RunningRoom::SortByDepth() {
  bool sorted = true;
  // Depths 10, 5, 5 pass this check and return at once; depths 5, 10 fail it and the sort below
  // moves 10 first.
  for (size_t i = 1; i < active.size() && sorted; ++i)
    sorted = !(active[i]->depth > active[i - 1]->depth);
  if (sorted) return;
  // Stable insertion sort: each instance moves before its predecessors while its depth
  // is greater, so equal depths keep their order.
  for (size_t i = 1; i < active.size(); ++i) {
    std::unique_ptr<CInstance> cur = std::move(active[i]);
    size_t j = i;
    while (j > 0 && cur->depth > active[j - 1]->depth) {
      active[j] = std::move(active[j - 1]);
      --j;
    }
    active[j] = std::move(cur);
  }
}

int32_t RunningRoom::CountOf(int32_t object, bool family) const {
  int32_t n = 0;
  // The bool adds 1 for each instance not yet removed, so marked ones are not counted.
  for (CInstance* i : family ? Family(object) : Exact(object)) n += !i->destroyed;
  return n;
}

CInstanceBase* RunningRoom::FindById(int32_t id) {
  for (auto& i : active)
    if (i->id == id) return i.get();
  return nullptr;
}

CInstanceBase* RunningRoom::First(int32_t scope) {
  // The all scope walks active in its current order, which is depth order after SortByDepth.
  if (scope == kScopeAll) {
    for (auto& i : active)
      if (!i->destroyed) return i.get();
    return nullptr;
  }
  for (CInstance* i : Family(scope))
    if (!i->destroyed) return i;
  return nullptr;
}

void RunningRoom::Collect(int32_t scope, std::vector<CInstanceBase*>& out) {
  if (scope == kScopeAll) {
    // Unlike First, marked destroyed instances are included; callers skip them by their flag.
    for (auto& i : active) out.push_back(i.get());
    return;
  }
  for (CInstance* i : Family(scope)) out.push_back(i);
}

}  // namespace kv
