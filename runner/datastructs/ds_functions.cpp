// The `ds_` functions: id tables per kind, argument conversion, error reporting and the
// text forms around the structure classes.
#include "datastructs/ds_functions.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "datastructs/ds_structures.h"
#include "base/stream.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {

namespace {

using namespace ds;

// The texts of every runtime error these functions report, each passed to Fail.
constexpr const char* kNoStructure = "Data structure with index does not exist.";
constexpr const char* kDamagedText = "Data structure text is damaged.";
constexpr const char* kNegativeGrid = "Grid size cannot be negative.";
constexpr const char* kGridTooLarge = "Grid size is too large.";
constexpr const char* kTooLargeToWrite = "Data structure is too large to write.";
constexpr const char* kNoMemory = "Not enough memory for the data structure.";
constexpr const char* kTooLong = "Resulting string is too long.";

// Every failure goes through this one call; the handlers are written to carry on after it, so each
// one checks the pointer or flag it got back and stops.
void Fail(const char* text) { ReportRuntimeError(text, false); }

// Ids, positions and sizes: rounded, halves to even.
inline int64_t Int(const RValue& v) { return RoundHalfEven(v.Real()); }

// Grid coordinates, kept within a range where sums of coordinates cannot overflow; no
// grid reaches that far, so clipping is unchanged.
inline int64_t Coord(const RValue& v) {
  // 2^40 is 1099511627776; a coordinate of 1e300 is clamped to it before any sum is formed.
  constexpr int64_t kLimit = int64_t(1) << 40;
  return std::clamp<int64_t>(RoundHalfEven(v.Real()), -kLimit, kLimit);
}

inline void SetBool(RValue& r, bool b) { r.SetReal(b ? 1.0 : 0.0); }

// One id table per kind: a new structure takes the lowest free id, or the next one.
template <class T>
class IdTable {
 public:
  // free_ is a min-heap, so freed ids come back lowest first. Example: with 0, 1 and 2 live,
  // destroying 2 and then 0 makes the next calls return 0, then 2, then 3.
  int32_t Create(std::unique_ptr<T> obj) {
    if (!free_.empty()) {
      int32_t id = free_.top();
      free_.pop();
      slots_[size_t(id)] = std::move(obj);
      return id;
    }
    slots_.push_back(std::move(obj));
    return int32_t(slots_.size() - 1);
  }
  int32_t Create() { return Create(std::make_unique<T>()); }

  // The structure of an id argument; reports the missing structure and gives nullptr.
  T* Get(const RValue& arg) const {
    // The id is rounded first, so 1.4 names structure 1 and 2.5 names structure 2.
    int64_t id = Int(arg);
    if (id < 0 || id >= int64_t(slots_.size()) || !slots_[size_t(id)]) {
      Fail(kNoStructure);
      return nullptr;
    }
    return slots_[size_t(id)].get();
  }

  void Destroy(const RValue& arg) {
    // Get reports a missing id, so destroying the same id twice reports an error the second time
    // and never pushes a duplicate free id.
    if (!Get(arg)) return;
    int32_t id = int32_t(Int(arg));
    slots_[size_t(id)].reset();
    free_.push(id);
  }

  // Drops every structure and every free id, so numbering starts again at 0.
  void Reset() {
    slots_.clear();
    free_ = {};
  }

 private:
  // A null slot marks a destroyed structure whose id waits in free_.
  std::vector<std::unique_ptr<T>> slots_;
  // Holds each freed id at most once, because Destroy pushes only after finding a live slot.
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> free_;
};

// One table per kind, so a stack and a list can share the same id number.
IdTable<CDS_Stack> g_stacks;
IdTable<CDS_Queue> g_queues;
IdTable<CDS_List> g_lists;
IdTable<CDS_Map> g_maps;
IdTable<CDS_Priority> g_priorities;
IdTable<CDS_Grid> g_grids;

// The stream holds the kind tag followed by the structure's own body. The limit is half the
// maximum string length, so a text of two characters per byte stays within it. On refusal the
// result is left untouched.
template <class T>
void WriteText(const T& obj, int32_t kind, RValue& result) {
  CStream s;
  s.WriteInteger(kind);
  obj.WriteBody(s);
  if (s.Size() > kMaxStringLength / 2) {
    Fail(kTooLargeToWrite);
    return;
  }
  result.SetString(StreamToHex(s));
}

// A text of another kind leaves the structure as it is; a text that cannot be decoded
// (characters that are not hexadecimal, bytes missing, impossible sizes) is reported
// and leaves it as it is too. Every ReadBody commits only after reading everything.
template <class T>
void ReadText(T& obj, int32_t kind, const RValue& text) {
  CStream s;
  try {
    // A decoding failure here throws before any body is read, so the structure is left untouched.
    HexToStream(std::string(text.Str()), s);
    if (s.ReadInteger() != kind) return;
    obj.ReadBody(s);
  } catch (const ReadError&) {
    Fail(kDamagedText);
  } catch (const ConvertError&) {
    Fail(kDamagedText);
  }
}

// Running out of memory (a huge list, a string too long to copy) ends the call with an
// error instead of crossing into the interpreter.
template <BuiltinHandler F>
void Guarded(CInstanceBase* self, CInstanceBase* other, int32_t argc, RValue& result,
             RValue* args) {
  // Exceptions other than these two pass through unchanged.
  try {
    F(self, other, argc, result, args);
  } catch (const std::bad_alloc&) {
    // Clearing drops any partial result the handler may have set before it ran out of memory.
    result.Clear();
    Fail(kNoMemory);
  } catch (const std::length_error&) {
    result.Clear();
    Fail(kNoMemory);
  }
}

// Gives every handler the uniform signature that Guarded and AddFunction expect; the attributes
// silence warnings for the many handlers that use only some parameters.
#define DS_FN(name)                                                                  \
  void name([[maybe_unused]] CInstanceBase* self, [[maybe_unused]] CInstanceBase* other, \
            [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue& result,           \
            [[maybe_unused]] RValue* args)

// ---- general ----

DS_FN(SetPrecisionFn) { SetPrecision(args[0].Real()); }

// ---- the functions every kind has ----

template <class T>
IdTable<T>& Table();
// These specializations tie each structure type to its table, so CreateFn, DestroyFn, WriteFn,
// ReadFn and GetPair need only the type.
template <>
IdTable<CDS_Stack>& Table() { return g_stacks; }
template <>
IdTable<CDS_Queue>& Table() { return g_queues; }
template <>
IdTable<CDS_List>& Table() { return g_lists; }
template <>
IdTable<CDS_Map>& Table() { return g_maps; }
template <>
IdTable<CDS_Priority>& Table() { return g_priorities; }
template <>
IdTable<CDS_Grid>& Table() { return g_grids; }

template <class T>
constexpr int32_t KindOf();
// The kind tag written first into a text and checked by ReadText, so a text of one kind is ignored
// by another.
template <>
constexpr int32_t KindOf<CDS_Stack>() { return kStackKind; }
template <>
constexpr int32_t KindOf<CDS_Queue>() { return kQueueKind; }
template <>
constexpr int32_t KindOf<CDS_List>() { return kListKind; }
template <>
constexpr int32_t KindOf<CDS_Map>() { return kMapKind; }
template <>
constexpr int32_t KindOf<CDS_Priority>() { return kPriorityKind; }
template <>
constexpr int32_t KindOf<CDS_Grid>() { return kGridKind; }

// The new id is returned to the game as a real.
template <class T>
DS_FN(CreateFn) { result.SetReal(Table<T>().Create()); }

template <class T>
DS_FN(DestroyFn) { Table<T>().Destroy(args[0]); }

template <class T>
DS_FN(WriteFn) {
  if (T* d = Table<T>().Get(args[0])) WriteText(*d, KindOf<T>(), result);
}

template <class T>
DS_FN(ReadFn) {
  if (T* d = Table<T>().Get(args[0])) ReadText(*d, KindOf<T>(), args[1]);
}

// (id, source): both must exist; the target becomes a copy of the source.
template <class T>
bool GetPair(RValue* args, T*& dst, T*& src) {
  // When the target is missing, the source is not looked up, so only one error is reported.
  dst = Table<T>().Get(args[0]);
  if (!dst) return false;
  src = Table<T>().Get(args[1]);
  return src != nullptr;
}

// Copies into a new object first: running out of memory leaves the target as it was.
template <class T>
void CopyInto(T& dst, const T& src) {
  // Copying a structure onto itself would be wasted work, so it returns at once.
  if (&dst == &src) return;
  T copy(src);
  dst = std::move(copy);
}

// ---- stacks ----

DS_FN(StackClear) {
  if (auto* d = g_stacks.Get(args[0])) d->items.clear();
}
DS_FN(StackCopy) {
  CDS_Stack *d, *s;
  // Stacks and lists assign their item vectors directly rather than through CopyInto.
  if (GetPair(args, d, s) && d != s) d->items = s->items;
}
DS_FN(StackSize) {
  if (auto* d = g_stacks.Get(args[0])) result.SetReal(double(d->items.size()));
}
DS_FN(StackEmpty) {
  if (auto* d = g_stacks.Get(args[0])) SetBool(result, d->items.empty());
}
DS_FN(StackPush) {
  if (auto* d = g_stacks.Get(args[0])) d->items.push_back(args[1]);
}
DS_FN(StackPop) {
  auto* d = g_stacks.Get(args[0]);
  if (!d || d->items.empty()) return;
  // The value is moved out before pop_back; an empty stack leaves the result as the handler
  // received it.
  result = std::move(d->items.back());
  d->items.pop_back();
}
DS_FN(StackTop) {
  auto* d = g_stacks.Get(args[0]);
  if (d && !d->items.empty()) result = d->items.back();
}

// ---- queues ----

DS_FN(QueueClear) {
  if (auto* d = g_queues.Get(args[0])) d->Clear();
}
DS_FN(QueueCopy) {
  CDS_Queue *d, *s;
  if (GetPair(args, d, s)) CopyInto(*d, *s);
}
DS_FN(QueueSize) {
  if (auto* d = g_queues.Get(args[0])) result.SetReal(double(d->Size()));
}
DS_FN(QueueEmpty) {
  // The queue is empty when end has caught up with head.
  if (auto* d = g_queues.Get(args[0])) SetBool(result, d->end == d->head);
}
DS_FN(QueueEnqueue) {
  if (auto* d = g_queues.Get(args[0])) d->Enqueue(args[1]);
}
DS_FN(QueueDequeue) {
  if (auto* d = g_queues.Get(args[0])) d->Dequeue(result);
}
DS_FN(QueueHead) {
  auto* d = g_queues.Get(args[0]);
  // The items in use run from index head up to end - 1, so the head is the oldest item and end - 1
  // the newest.
  if (d && d->Size() > 0) result = d->array[size_t(d->head)];
}
DS_FN(QueueTail) {
  auto* d = g_queues.Get(args[0]);
  if (d && d->Size() > 0) result = d->array[size_t(d->end - 1)];
}

// ---- lists ----

DS_FN(ListClear) {
  if (auto* d = g_lists.Get(args[0])) d->items.clear();
}
DS_FN(ListCopy) {
  CDS_List *d, *s;
  if (GetPair(args, d, s) && d != s) d->items = s->items;
}
DS_FN(ListSize) {
  if (auto* d = g_lists.Get(args[0])) result.SetReal(double(d->items.size()));
}
DS_FN(ListEmpty) {
  if (auto* d = g_lists.Get(args[0])) SetBool(result, d->items.empty());
}
DS_FN(ListAdd) {
  if (auto* d = g_lists.Get(args[0])) d->items.push_back(args[1]);
}
DS_FN(ListInsert) {
  auto* d = g_lists.Get(args[0]);
  if (!d) return;
  int64_t pos = Int(args[1]);
  // pos may equal the size, which appends: in a list of 3, position 3 appends and position 4 is
  // ignored.
  if (pos < 0 || pos > int64_t(d->items.size())) return;
  d->items.insert(d->items.begin() + pos, args[2]);
}
DS_FN(ListReplace) {
  auto* d = g_lists.Get(args[0]);
  if (!d) return;
  int64_t pos = Int(args[1]);
  // Replace, delete and find_value accept only existing positions; anything else is ignored
  // without an error.
  if (pos >= 0 && pos < int64_t(d->items.size())) d->items[size_t(pos)] = args[2];
}
DS_FN(ListDelete) {
  auto* d = g_lists.Get(args[0]);
  if (!d) return;
  int64_t pos = Int(args[1]);
  if (pos >= 0 && pos < int64_t(d->items.size())) d->items.erase(d->items.begin() + pos);
}
DS_FN(ListFindIndex) {
  if (auto* d = g_lists.Get(args[0])) result.SetReal(double(d->FindIndex(args[1])));
}
DS_FN(ListFindValue) {
  auto* d = g_lists.Get(args[0]);
  if (!d) return;
  int64_t pos = Int(args[1]);
  if (pos >= 0 && pos < int64_t(d->items.size())) result = d->items[size_t(pos)];
}
DS_FN(ListSort) {
  // The truth of the second argument is passed straight to Sort.
  if (auto* d = g_lists.Get(args[0])) d->Sort(args[1].Truth());
}
DS_FN(ListShuffle) {
  if (auto* d = g_lists.Get(args[0])) d->Shuffle();
}

// ---- maps ----

DS_FN(MapClear) {
  if (auto* d = g_maps.Get(args[0])) d->Clear();
}
DS_FN(MapCopy) {
  CDS_Map *d, *s;
  if (GetPair(args, d, s)) CopyInto(*d, *s);
}
DS_FN(MapSize) {
  if (auto* d = g_maps.Get(args[0])) result.SetReal(double(d->Size()));
}
DS_FN(MapEmpty) {
  if (auto* d = g_maps.Get(args[0])) SetBool(result, d->Size() == 0);
}
DS_FN(MapAdd) {
  if (auto* d = g_maps.Get(args[0])) d->Add(args[1], args[2]);
}
DS_FN(MapReplace) {
  if (auto* d = g_maps.Get(args[0])) d->Replace(args[1], args[2]);
}
DS_FN(MapDelete) {
  if (auto* d = g_maps.Get(args[0])) d->Delete(args[1]);
}
DS_FN(MapExists) {
  if (auto* d = g_maps.Get(args[0])) SetBool(result, d->Find(args[1]) != nullptr);
}
DS_FN(MapFindValue) {
  auto* d = g_maps.Get(args[0]);
  if (!d) return;
  // Find gives nullptr for a missing key, which leaves the result unset; Previous, Next, First and
  // Last work the same way.
  if (const RValue* v = d->Find(args[1])) result = *v;
}
DS_FN(MapFindPrevious) {
  auto* d = g_maps.Get(args[0]);
  if (!d) return;
  if (const RValue* k = d->Previous(args[1])) result = *k;
}
DS_FN(MapFindNext) {
  auto* d = g_maps.Get(args[0]);
  if (!d) return;
  if (const RValue* k = d->Next(args[1])) result = *k;
}
DS_FN(MapFindFirst) {
  auto* d = g_maps.Get(args[0]);
  if (!d) return;
  if (const RValue* k = d->First()) result = *k;
}
DS_FN(MapFindLast) {
  auto* d = g_maps.Get(args[0]);
  if (!d) return;
  if (const RValue* k = d->Last()) result = *k;
}

// ---- priority queues ----

DS_FN(PriorityClear) {
  if (auto* d = g_priorities.Get(args[0])) d->Clear();
}
DS_FN(PriorityCopy) {
  CDS_Priority *d, *s;
  if (GetPair(args, d, s)) d->Assign(*s);
}
DS_FN(PrioritySize) {
  if (auto* d = g_priorities.Get(args[0])) result.SetReal(double(d->Size()));
}
DS_FN(PriorityEmpty) {
  if (auto* d = g_priorities.Get(args[0])) SetBool(result, d->Size() == 0);
}
DS_FN(PriorityAdd) {
  if (auto* d = g_priorities.Get(args[0])) d->Add(args[1], args[2]);
}
DS_FN(PriorityChange) {
  auto* d = g_priorities.Get(args[0]);
  if (!d) return;
  // FindValue gives a negative index when the value is absent, and then the change, find and
  // delete calls do nothing.
  int64_t i = d->FindValue(args[1]);
  if (i >= 0) d->SetPriority(size_t(i), args[2]);
}
DS_FN(PriorityFind) {
  auto* d = g_priorities.Get(args[0]);
  if (!d) return;
  int64_t i = d->FindValue(args[1]);
  if (i >= 0) result = d->PriorityAt(size_t(i));
}
DS_FN(PriorityDeleteValue) {
  auto* d = g_priorities.Get(args[0]);
  if (!d) return;
  int64_t i = d->FindValue(args[1]);
  if (i >= 0) d->Remove(size_t(i));
}
template <bool kMax, bool kRemove>
DS_FN(PriorityExtreme) {
  auto* d = g_priorities.Get(args[0]);
  if (!d) return;
  // kMax picks the highest priority and kRemove deletes the entry; the value is copied out before
  // Remove, so it survives the removal.
  int64_t i = kMax ? d->MaxIndex() : d->MinIndex();
  if (i < 0) return;
  result = d->ValueAt(size_t(i));
  if (kRemove) d->Remove(size_t(i));
}

// ---- grids ----

// A size for a new grid or a resize; reports why it cannot be used.
bool CheckGridSize(int64_t w, int64_t h) {
  // Negative sizes are checked first, so they get their own message before the size limit is
  // tested.
  if (w < 0 || h < 0) {
    Fail(kNegativeGrid);
    return false;
  }
  if (!CDS_Grid::SizeAllowed(w, h)) {
    Fail(kGridTooLarge);
    return false;
  }
  return true;
}

DS_FN(GridCreate) {
  int64_t w = Int(args[0]), h = Int(args[1]);
  // A refused grid gives -1, which no grid has, so later calls report it instead of
  // silently working on grid 0.
  if (!CheckGridSize(w, h)) {
    result.SetReal(-1);
    return;
  }
  // The grid is built before it takes an id, so running out of memory in Create, caught by
  // Guarded, leaves no half-made grid in the table.
  auto g = std::make_unique<CDS_Grid>();
  g->Create(w, h);
  result.SetReal(g_grids.Create(std::move(g)));
}
DS_FN(GridCopy) {
  CDS_Grid *d, *s;
  if (GetPair(args, d, s)) CopyInto(*d, *s);
}
DS_FN(GridResize) {
  auto* d = g_grids.Get(args[0]);
  if (!d) return;
  int64_t w = Int(args[1]), h = Int(args[2]);
  // The size is checked before the grid is touched, so a refused resize keeps the old contents.
  if (CheckGridSize(w, h)) d->Resize(w, h);
}
DS_FN(GridWidth) {
  if (auto* d = g_grids.Get(args[0])) result.SetReal(double(d->width));
}
DS_FN(GridHeight) {
  if (auto* d = g_grids.Get(args[0])) result.SetReal(double(d->height));
}
DS_FN(GridClear) {
  // Fills every cell, whatever the grid's size, with the second argument.
  if (auto* d = g_grids.Get(args[0])) std::fill(d->cells.begin(), d->cells.end(), args[1]);
}
template <CellOp kOp>
DS_FN(GridCell) {
  auto* d = g_grids.Get(args[0]);
  if (!d) return;
  int64_t x = Coord(args[1]), y = Coord(args[2]);
  // A cell outside the grid is ignored without an error; only a false result from ApplyCell is
  // reported.
  if (d->Inside(x, y) && !ApplyCell(kOp, d->At(x, y), args[3])) Fail(kTooLong);
}
template <CellOp kOp>
DS_FN(GridRegion) {
  auto* d = g_grids.Get(args[0]);
  if (!d) return;
  if (!d->ApplyRegion(kOp, Coord(args[1]), Coord(args[2]), Coord(args[3]), Coord(args[4]),
                      args[5])) {
    Fail(kTooLong);
  }
}
template <CellOp kOp>
DS_FN(GridDisk) {
  auto* d = g_grids.Get(args[0]);
  if (!d) return;
  // The disk's center and radius are passed as reals, without rounding.
  if (!d->ApplyDisk(kOp, args[1].Real(), args[2].Real(), args[3].Real(), args[4])) {
    Fail(kTooLong);
  }
}
template <CellOp kOp>
DS_FN(GridGridRegion) {
  CDS_Grid *d, *s;
  if (!GetPair(args, d, s)) return;
  // Argument 1 is the source grid id; the six coordinates after it go through Coord in argument
  // order.
  if (!d->ApplyGridRegion(kOp, *s, Coord(args[2]), Coord(args[3]), Coord(args[4]),
                          Coord(args[5]), Coord(args[6]), Coord(args[7]))) {
    Fail(kTooLong);
  }
}
DS_FN(GridGet) {
  auto* d = g_grids.Get(args[0]);
  if (!d) return;
  int64_t x = Coord(args[1]), y = Coord(args[2]);
  if (d->Inside(x, y)) result = d->At(x, y);
}

enum class Stat { kSum, kMax, kMin, kMean };
double Pick(const CDS_Grid::Stats& st, Stat s) {
  switch (s) {
    case Stat::kSum: return st.sum;
    case Stat::kMax: return st.max;
    case Stat::kMin: return st.min;
    case Stat::kMean: return st.Mean();
  }
  // Reached only for a value outside the enum.
  return 0;
}
template <Stat kStat>
DS_FN(GridRegionStat) {
  if (auto* d = g_grids.Get(args[0])) {
    result.SetReal(Pick(d->RegionStats(Coord(args[1]), Coord(args[2]), Coord(args[3]),
                                       Coord(args[4])),
                        kStat));
  }
}
template <Stat kStat>
DS_FN(GridDiskStat) {
  if (auto* d = g_grids.Get(args[0])) {
    result.SetReal(Pick(d->DiskStats(args[1].Real(), args[2].Real(), args[3].Real()), kStat));
  }
}

enum class Found { kExists, kX, kY };
// The x and y results are written whether or not a match was found.
void PutMatch(const CDS_Grid::Match& m, Found what, RValue& result) {
  switch (what) {
    case Found::kExists: SetBool(result, m.found); break;
    case Found::kX: result.SetReal(double(m.x)); break;
    case Found::kY: result.SetReal(double(m.y)); break;
  }
}
template <Found kWhat>
DS_FN(GridValueRegion) {
  if (auto* d = g_grids.Get(args[0])) {
    PutMatch(d->FindInRegion(Coord(args[1]), Coord(args[2]), Coord(args[3]), Coord(args[4]),
                             args[5]),
             kWhat, result);
  }
}
template <Found kWhat>
DS_FN(GridValueDisk) {
  if (auto* d = g_grids.Get(args[0])) {
    PutMatch(d->FindInDisk(args[1].Real(), args[2].Real(), args[3].Real(), args[4]), kWhat,
             result);
  }
}
DS_FN(GridShuffle) {
  if (auto* d = g_grids.Get(args[0])) d->Shuffle();
}

// Every registered handler is wrapped in Guarded; the number is the argument count registered with
// the name.
#define ADD(name, fn, argc) AddFunction(name, Guarded<fn>, argc)

}  // namespace

KV_REGISTRATION void RegisterDataStructureFunctions() {
  ADD("ds_set_precision", SetPrecisionFn, 1);

  ADD("ds_stack_create", CreateFn<CDS_Stack>, 0);
  ADD("ds_stack_destroy", DestroyFn<CDS_Stack>, 1);
  ADD("ds_stack_clear", StackClear, 1);
  ADD("ds_stack_copy", StackCopy, 2);
  ADD("ds_stack_size", StackSize, 1);
  ADD("ds_stack_empty", StackEmpty, 1);
  ADD("ds_stack_push", StackPush, 2);
  ADD("ds_stack_pop", StackPop, 1);
  ADD("ds_stack_top", StackTop, 1);
  ADD("ds_stack_write", WriteFn<CDS_Stack>, 1);
  ADD("ds_stack_read", ReadFn<CDS_Stack>, 2);

  ADD("ds_queue_create", CreateFn<CDS_Queue>, 0);
  ADD("ds_queue_destroy", DestroyFn<CDS_Queue>, 1);
  ADD("ds_queue_clear", QueueClear, 1);
  ADD("ds_queue_copy", QueueCopy, 2);
  ADD("ds_queue_size", QueueSize, 1);
  ADD("ds_queue_empty", QueueEmpty, 1);
  ADD("ds_queue_enqueue", QueueEnqueue, 2);
  ADD("ds_queue_dequeue", QueueDequeue, 1);
  ADD("ds_queue_head", QueueHead, 1);
  ADD("ds_queue_tail", QueueTail, 1);
  ADD("ds_queue_write", WriteFn<CDS_Queue>, 1);
  ADD("ds_queue_read", ReadFn<CDS_Queue>, 2);

  ADD("ds_list_create", CreateFn<CDS_List>, 0);
  ADD("ds_list_destroy", DestroyFn<CDS_List>, 1);
  ADD("ds_list_clear", ListClear, 1);
  ADD("ds_list_copy", ListCopy, 2);
  ADD("ds_list_size", ListSize, 1);
  ADD("ds_list_empty", ListEmpty, 1);
  ADD("ds_list_add", ListAdd, 2);
  ADD("ds_list_insert", ListInsert, 3);
  ADD("ds_list_replace", ListReplace, 3);
  ADD("ds_list_delete", ListDelete, 2);
  ADD("ds_list_find_index", ListFindIndex, 2);
  ADD("ds_list_find_value", ListFindValue, 2);
  ADD("ds_list_sort", ListSort, 2);
  ADD("ds_list_shuffle", ListShuffle, 1);
  ADD("ds_list_write", WriteFn<CDS_List>, 1);
  ADD("ds_list_read", ReadFn<CDS_List>, 2);

  ADD("ds_map_create", CreateFn<CDS_Map>, 0);
  ADD("ds_map_destroy", DestroyFn<CDS_Map>, 1);
  ADD("ds_map_clear", MapClear, 1);
  ADD("ds_map_copy", MapCopy, 2);
  ADD("ds_map_size", MapSize, 1);
  ADD("ds_map_empty", MapEmpty, 1);
  ADD("ds_map_add", MapAdd, 3);
  ADD("ds_map_replace", MapReplace, 3);
  ADD("ds_map_delete", MapDelete, 2);
  ADD("ds_map_exists", MapExists, 2);
  ADD("ds_map_find_value", MapFindValue, 2);
  ADD("ds_map_find_previous", MapFindPrevious, 2);
  ADD("ds_map_find_next", MapFindNext, 2);
  ADD("ds_map_find_first", MapFindFirst, 1);
  ADD("ds_map_find_last", MapFindLast, 1);
  ADD("ds_map_write", WriteFn<CDS_Map>, 1);
  ADD("ds_map_read", ReadFn<CDS_Map>, 2);

  ADD("ds_priority_create", CreateFn<CDS_Priority>, 0);
  ADD("ds_priority_destroy", DestroyFn<CDS_Priority>, 1);
  ADD("ds_priority_clear", PriorityClear, 1);
  ADD("ds_priority_copy", PriorityCopy, 2);
  ADD("ds_priority_size", PrioritySize, 1);
  ADD("ds_priority_empty", PriorityEmpty, 1);
  ADD("ds_priority_add", PriorityAdd, 3);
  ADD("ds_priority_change_priority", PriorityChange, 3);
  ADD("ds_priority_find_priority", PriorityFind, 2);
  ADD("ds_priority_delete_value", PriorityDeleteValue, 2);
  ADD("ds_priority_delete_min", (PriorityExtreme<false, true>), 1);
  ADD("ds_priority_find_min", (PriorityExtreme<false, false>), 1);
  ADD("ds_priority_delete_max", (PriorityExtreme<true, true>), 1);
  ADD("ds_priority_find_max", (PriorityExtreme<true, false>), 1);
  ADD("ds_priority_write", WriteFn<CDS_Priority>, 1);
  ADD("ds_priority_read", ReadFn<CDS_Priority>, 2);

  ADD("ds_grid_create", GridCreate, 2);
  ADD("ds_grid_destroy", DestroyFn<CDS_Grid>, 1);
  ADD("ds_grid_copy", GridCopy, 2);
  ADD("ds_grid_resize", GridResize, 3);
  ADD("ds_grid_width", GridWidth, 1);
  ADD("ds_grid_height", GridHeight, 1);
  ADD("ds_grid_clear", GridClear, 2);
  ADD("ds_grid_set", GridCell<CellOp::kSet>, 4);
  ADD("ds_grid_add", GridCell<CellOp::kAdd>, 4);
  ADD("ds_grid_multiply", GridCell<CellOp::kMultiply>, 4);
  ADD("ds_grid_set_region", GridRegion<CellOp::kSet>, 6);
  ADD("ds_grid_add_region", GridRegion<CellOp::kAdd>, 6);
  ADD("ds_grid_multiply_region", GridRegion<CellOp::kMultiply>, 6);
  ADD("ds_grid_set_disk", GridDisk<CellOp::kSet>, 5);
  ADD("ds_grid_add_disk", GridDisk<CellOp::kAdd>, 5);
  ADD("ds_grid_multiply_disk", GridDisk<CellOp::kMultiply>, 5);
  ADD("ds_grid_set_grid_region", GridGridRegion<CellOp::kSet>, 8);
  ADD("ds_grid_add_grid_region", GridGridRegion<CellOp::kAdd>, 8);
  ADD("ds_grid_multiply_grid_region", GridGridRegion<CellOp::kMultiply>, 8);
  ADD("ds_grid_get", GridGet, 3);
  ADD("ds_grid_get_sum", GridRegionStat<Stat::kSum>, 5);
  ADD("ds_grid_get_max", GridRegionStat<Stat::kMax>, 5);
  ADD("ds_grid_get_min", GridRegionStat<Stat::kMin>, 5);
  ADD("ds_grid_get_mean", GridRegionStat<Stat::kMean>, 5);
  ADD("ds_grid_get_disk_sum", GridDiskStat<Stat::kSum>, 4);
  ADD("ds_grid_get_disk_max", GridDiskStat<Stat::kMax>, 4);
  ADD("ds_grid_get_disk_min", GridDiskStat<Stat::kMin>, 4);
  ADD("ds_grid_get_disk_mean", GridDiskStat<Stat::kMean>, 4);
  ADD("ds_grid_value_exists", GridValueRegion<Found::kExists>, 6);
  ADD("ds_grid_value_x", GridValueRegion<Found::kX>, 6);
  ADD("ds_grid_value_y", GridValueRegion<Found::kY>, 6);
  ADD("ds_grid_value_disk_exists", GridValueDisk<Found::kExists>, 5);
  ADD("ds_grid_value_disk_x", GridValueDisk<Found::kX>, 5);
  ADD("ds_grid_value_disk_y", GridValueDisk<Found::kY>, 5);
  ADD("ds_grid_shuffle", GridShuffle, 1);
  ADD("ds_grid_write", WriteFn<CDS_Grid>, 1);
  ADD("ds_grid_read", ReadFn<CDS_Grid>, 2);
}

// Besides emptying every table, so ids restart at 0, this restores the default precision.
void DestroyAllDataStructures() {
  g_stacks.Reset();
  g_queues.Reset();
  g_lists.Reset();
  g_maps.Reset();
  g_priorities.Reset();
  g_grids.Reset();
  SetPrecision(kDefaultPrecision);
}

}  // namespace kv
