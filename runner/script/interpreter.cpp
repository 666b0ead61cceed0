// Execution of compiled code. Each node carries the routine that evaluates or executes
// it, picked when the code was compiled, so the hot paths (local and instance variable
// access, real arithmetic, comparisons in conditions, calls) run without dispatching on
// node kinds or searching names. Every failure is recorded once (the first one wins) and
// unwinds as a false or kError result.
#include "script/interpreter.h"

#include <sys/resource.h>

#include <algorithm>
#include <new>
#include <string>

#include "script/code.h"
#include "script/errors.h"
#include "script/instance_base.h"
#include "script/ops.h"
#include "script/settings.h"

namespace kv {

namespace {

// What statement routines return. kError means the failure is already recorded. kExit ends the
// running code (exit or return). kBreak and kContinue travel up to the nearest loop, switch or
// with that consumes them.
enum Status : int { kNormal = 0, kError = 1, kExit = 2, kBreak = 3, kContinue = 4 };

// exists stays false until the first write, so reading a `var` before it is assigned reports an
// unknown variable; Release resets it.
struct LocalSlot {
  RVariable var;
  bool exists = false;
};

}  // namespace

// State of one running piece of code. `with` swaps self and other, locals come from the pool, and
// result points at the caller's value, which return writes.
struct Exec {
  CInstanceBase* self = nullptr;
  CInstanceBase* other = nullptr;
  LocalSlot* locals = nullptr;
  const XProgram* prog = nullptr;
  CCode* code = nullptr;
  RValue* result = nullptr;
  // Created on the first write through a computed local scope to an id that has no slot in this
  // program; it is freed with the Exec.
  std::unique_ptr<CVariableList> extra_locals;  // locals reached only through a computed scope
};

namespace {

// ---- shared state ----

InstanceWorld* g_world = nullptr;
// Nesting level of running code, kept by DepthGuard; 0 means no code is running.
int g_depth = 0;
// Address of a local in the outermost run; deeper runs take the stack used as the distance from it
// to their own frame.
const char* g_stack_base = nullptr;
// 0 until the first outermost run computes it with DefaultStackBudget, unless
// SetExecutionStackBudget has set it.
size_t g_stack_budget = 0;
// Ids from this one up to kMaxArguments more are built as argument slots (see Builder::Variable).
int32_t g_argument0_id = -100;  // id of `argument0`; set when the argument variables exist

ScriptSettings g_settings;

inline bool Uninit() { return g_settings.uninitialised_as_zero; }

// The stack limit minus 2 MiB, with 256 KiB at least. An 8 MiB limit gives 6 MiB, and a limit of
// 2.25 MiB or less gives 256 KiB. With an unlimited stack, or when getrlimit fails, 8 MiB is
// assumed.
size_t DefaultStackBudget() {
  rlimit rl{};
  size_t limit = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = size_t(rl.rlim_cur);
  // Leave room for the caller's own frames and for one deep expression.
  size_t margin = 2u << 20;
  return limit > margin + (256u << 10) ? limit - margin : (256u << 10);
}

// Local variable slots of the running executions, handed out and returned in stack order.
class LocalPool {
 public:
  // Hands out n slots from the chunk at top_. When they do not fit, the rest of that chunk is
  // skipped and the next chunk is tried, or a new one of max(4096, n) slots is appended. Chunks
  // are kept after release so later runs reuse them.
  LocalSlot* Acquire(size_t n) {
    if (n == 0) return nullptr;
    for (;;) {
      if (top_ == chunks_.size()) {
        size_t cap = std::max<size_t>(4096, n);
        chunks_.push_back(Chunk{std::make_unique<LocalSlot[]>(cap), cap, 0});
      }
      Chunk& c = chunks_[top_];
      if (c.cap - c.used >= n) {
        LocalSlot* p = c.data.get() + c.used;
        c.used += n;
        return p;
      }
      ++top_;
    }
  }
  // Must undo the latest Acquire that is still held, with the same n. Only slots that were written
  // are cleared, which drops their strings and arrays, so the next user sees them as missing.
  void Release(LocalSlot* p, size_t n) {
    if (n == 0) return;
    for (size_t i = 0; i < n; ++i) {
      if (p[i].exists) {
        p[i].exists = false;
        p[i].var.value.Clear();
        p[i].var.rows.clear();
      }
    }
    // The latest slots always sit in the chunk at top_. Emptied chunks are stepped back over, so
    // the next Acquire starts at the lowest chunk that is still in use.
    chunks_[top_].used -= n;
    while (top_ > 0 && chunks_[top_].used == 0) --top_;
  }

 private:
  struct Chunk {
    std::unique_ptr<LocalSlot[]> data;
    size_t cap;
    size_t used;
  };
  std::vector<Chunk> chunks_;
  size_t top_ = 0;
};

LocalPool g_pool;

inline LocalPool& Pool() { return g_pool; }

// ---- errors ----

inline void Rec(Exec& x, int32_t pos, std::string_view msg) { RecordError(x.code, pos, msg); }

// With the uninitialised-as-zero setting, a missing variable reads as real 0 and nothing is
// recorded. Otherwise the message names the variable and adds the bounds wording only for a
// nonzero index, so element [0] of a missing array gives the short form.
bool NotFound(const XNode* var, Exec& x, int64_t index, RValue& out) {
  if (Uninit()) {
    out.SetReal(0.0);
    return true;
  }
  std::string msg = "Unknown variable " + VariableName(var->id);
  if (index != 0) msg += " or array index out of bounds";
  Rec(x, var->pos, msg);
  return false;
}

// For compound assignments, which need only the recorded message; their callers have already
// checked Uninit().
void NotFoundError(const XNode* var, Exec& x, int64_t index) {
  RValue dummy;
  NotFound(var, x, index, dummy);
}

// ---- variable access by scope ----

bool ReadInstance(CInstanceBase* inst, int32_t id, int64_t index, RValue& out) {
  // Ids from kFirstGameVariableId up live in the instance's own list. Lower ids that are not
  // negative are built-in table entries, and any other id is not found.
  if (id >= kFirstGameVariableId) {
    const RValue* v = inst->variables.Get(id, index);
    if (!v) return false;
    out = *v;
    return true;
  }
  if (id >= 0 && id < BuiltinVariableTable::Count()) {
    const BuiltinVariable& b = BuiltinVariableTable::Get(id);
    out.Clear();
    // A built-in without a getter still counts as found and reads as the cleared value.
    if (b.get) b.get(inst, int32_t(index), out);
    return true;
  }
  return false;
}

bool WriteInstance(CInstanceBase* inst, int32_t id, int64_t index, const RValue& v) {
  if (id >= kFirstGameVariableId) {
    inst->variables.Set(id, index, v);
    return true;
  }
  if (id >= 0 && id < BuiltinVariableTable::Count()) {
    const BuiltinVariable& b = BuiltinVariableTable::Get(id);
    // A read-only built-in, or one without a setter, refuses the write with false.
    if (!b.writable || !b.set) return false;
    return b.set(inst, int32_t(index), v);
  }
  return false;
}

// A destroyed instance counts as missing, and with no world installed every id is missing.
CInstanceBase* LiveInstance(int32_t id) {
  if (!g_world) return nullptr;
  CInstanceBase* i = g_world->FindById(id);
  return i && !i->destroyed ? i : nullptr;
}

// Locals reached through a scope value computed at run time.
bool ReadLocal(Exec& x, int32_t id, int64_t index, RValue& out) {
  // Ids below the game range are never locals. A local with a slot in this program is read from
  // the slot; any other comes from extra_locals.
  if (id < kFirstGameVariableId) return false;
  int32_t s = x.prog ? x.prog->SlotOf(id) : -1;
  if (s >= 0 && x.locals) {
    const LocalSlot& L = x.locals[s];
    if (!L.exists) return false;
    const RValue* v = L.var.Find(index);
    if (!v) return false;
    out = *v;
    return true;
  }
  if (!x.extra_locals) return false;
  const RValue* v = x.extra_locals->Get(id, index);
  if (!v) return false;
  out = *v;
  return true;
}

bool WriteLocal(Exec& x, int32_t id, int64_t index, const RValue& v) {
  if (id < kFirstGameVariableId) return false;
  int32_t s = x.prog ? x.prog->SlotOf(id) : -1;
  if (s >= 0 && x.locals) {
    LocalSlot& L = x.locals[s];
    L.exists = true;
    L.var.Ensure(index) = v;
    return true;
  }
  // An id without a slot here, reached only by a computed scope, lives in extra_locals, which is
  // created on demand.
  if (!x.extra_locals) x.extra_locals = std::make_unique<CVariableList>();
  x.extra_locals->Set(id, index, v);
  return true;
}

// Maps a scope value to where the variable lives. For example, scope 3 reads the first live
// instance of object 3, scope 100005 reads that instance unless it is destroyed, and a value such
// as -8 reads nothing.
bool ReadScoped(Exec& x, int32_t scope, int32_t id, int64_t index, RValue& out) {
  switch (scope) {
    case kScopeLocal:
      return ReadLocal(x, id, index, out);
    case kScopeUnqualified:
      // A globalvar declaration wins over the instance's own variable of that name; built-in ids
      // always go to self.
      if (id >= kFirstGameVariableId && GlobalVariables::IsDeclared(id)) {
        const RValue* v = GlobalVariables::List().Get(id, index);
        if (!v) return false;
        out = *v;
        return true;
      }
      return ReadInstance(x.self, id, index, out);
    case kScopeGlobal: {
      // Built-in ids have no global form, so global.<built-in> reads nothing.
      if (id < kFirstGameVariableId) return false;
      const RValue* v = GlobalVariables::List().Get(id, index);
      if (!v) return false;
      out = *v;
      return true;
    }
    case kScopeNoone:
      return false;
    case kScopeOther:
      return ReadInstance(x.other, id, index, out);
    case kScopeSelf:
      return ReadInstance(x.self, id, index, out);
    default: {
      CInstanceBase* inst = nullptr;
      if (scope >= kFirstInstanceId) {
        inst = LiveInstance(scope);
      } else if ((scope == kScopeAll || scope >= 0) && g_world) {
        inst = g_world->First(scope);
      }
      if (!inst) return false;
      return ReadInstance(inst, id, index, out);
    }
  }
}

// Writes follow the same mapping as ReadScoped. Writing to an instance id that is missing or
// destroyed succeeds silently. An object or all scope writes every live instance, and the result
// is that of the last instance written.
bool WriteScoped(Exec& x, int32_t scope, int32_t id, int64_t index, const RValue& v) {
  switch (scope) {
    case kScopeLocal:
      return WriteLocal(x, id, index, v);
    case kScopeUnqualified:
      if (id >= kFirstGameVariableId && GlobalVariables::IsDeclared(id)) {
        GlobalVariables::List().Set(id, index, v);
        return true;
      }
      return WriteInstance(x.self, id, index, v);
    case kScopeGlobal:
      if (id < kFirstGameVariableId) return false;
      GlobalVariables::List().Set(id, index, v);
      return true;
    case kScopeNoone:
      return false;
    case kScopeOther:
      return WriteInstance(x.other, id, index, v);
    case kScopeSelf:
      return WriteInstance(x.self, id, index, v);
    default: {
      if (scope >= kFirstInstanceId) {
        CInstanceBase* inst = LiveInstance(scope);
        return inst ? WriteInstance(inst, id, index, v) : true;
      }
      if (scope == kScopeAll || scope >= 0) {
        // With no world there are no instances to write, and this counts as success.
        if (!g_world) return true;
        std::vector<CInstanceBase*> list;
        g_world->Collect(scope, list);
        bool ok = true;
        for (CInstanceBase* inst : list) {
          if (inst->destroyed) continue;
          ok = WriteInstance(inst, id, index, v);
        }
        return ok;
      }
      // Negative scopes below kScopeLocal are refused.
      return false;
    }
  }
}

// ---- targets ----

int32_t ScopeOf(double r) {
  // Rounds half to even and clamps into int32: 2.5 gives 2, 3.5 gives 4, and 1e12 gives INT32_MAX.
  return int32_t(std::clamp<int64_t>(RoundHalfEven(r), INT32_MIN, INT32_MAX));
}

// Strings are refused. The value is rounded half to even before the range check, so -0.4 gives
// index 0 and 31999.5 rounds to 32000 and is refused. Errors are recorded at the variable's
// position.
bool EvalIndex(const XNode* var, const XNode* e, Exec& x, int64_t& out) {
  RValue v;
  if (!e->eval(e, x, v)) return false;
  if (v.IsString()) {
    Rec(x, var->pos, "Wrong type of array index");
    return false;
  }
  int64_t i = RoundHalfEven(v.Real());
  if (i < 0) {
    Rec(x, var->pos, "Negative array index");
    return false;
  }
  if (i >= kArrayRowSize) {
    Rec(x, var->pos, "Array index >= 32000");
    return false;
  }
  out = i;
  return true;
}

// No index gives 0, so a plain variable and its [0] are the same element. [i] gives i, and [i, j]
// gives i * 32000 + j, for example [2, 5] is 64005.
bool ResolveIndex(const XNode* n, Exec& x, int64_t& index) {
  index = 0;
  if (!n->b) return true;
  int64_t i = 0;
  if (!EvalIndex(n, n->b, x, i)) return false;
  if (!n->c) {
    index = i;
    return true;
  }
  int64_t j = 0;
  if (!EvalIndex(n, n->c, x, j)) return false;
  index = i * kArrayRowSize + j;
  return true;
}

// Scope and index of a variable node (fixed or computed scope, optional indices).
bool ResolveTarget(const XNode* n, Exec& x, int32_t& scope, int64_t& index) {
  // The computed scope is evaluated before the indices, so any effects of these expressions happen
  // in the order scope, i, j.
  if (n->a) {
    RValue s;
    if (!n->a->eval(n->a, x, s)) return false;
    if (s.IsString()) {
      Rec(x, n->pos, "Wrong type of variable index");
      return false;
    }
    scope = ScopeOf(s.Real());
  } else {
    scope = n->scope;
  }
  return ResolveIndex(n, x, index);
}

// ---- expression evaluators ----

bool EvalConst(const XNode* n, Exec&, RValue& out) {
  out = n->k;
  return true;
}

bool EvalBad(const XNode* n, Exec& x, RValue&) {
  Rec(x, n->pos, "(Sub-)expression expected.");
  return false;
}

// The builder gave this node a slot; the slot's exists flag tells an assigned local from one never
// written.
bool EvalLocal(const XNode* n, Exec& x, RValue& out) {
  const LocalSlot& L = x.locals[n->slot];
  if (L.exists) {
    out = L.var.value;
    return true;
  }
  return NotFound(n, x, 0, out);
}

bool EvalLocalIdx(const XNode* n, Exec& x, RValue& out) {
  int64_t index;
  if (!ResolveIndex(n, x, index)) return false;
  const LocalSlot& L = x.locals[n->slot];
  if (L.exists) {
    if (const RValue* v = L.var.Find(index)) {
      out = *v;
      return true;
    }
  }
  return NotFound(n, x, index, out);
}

// Checked at every access, because globalvar declarations happen at run time and can take a name
// over after the code was built.
inline CVariableList& UnqualifiedList(Exec& x, int32_t id) {
  return GlobalVariables::IsDeclared(id) ? GlobalVariables::List() : x.self->variables;
}

bool EvalUnqualified(const XNode* n, Exec& x, RValue& out) {
  if (const RVariable* v = UnqualifiedList(x, n->id).FindVariable(n->id)) {
    out = v->value;
    return true;
  }
  return NotFound(n, x, 0, out);
}

bool EvalUnqualifiedIdx(const XNode* n, Exec& x, RValue& out) {
  int64_t index;
  if (!ResolveIndex(n, x, index)) return false;
  if (const RValue* v = UnqualifiedList(x, n->id).Get(n->id, index)) {
    out = *v;
    return true;
  }
  return NotFound(n, x, index, out);
}

bool EvalGlobal(const XNode* n, Exec& x, RValue& out) {
  if (const RVariable* v = GlobalVariables::List().FindVariable(n->id)) {
    out = v->value;
    return true;
  }
  return NotFound(n, x, 0, out);
}

// An argument that was not passed reads as real 0, not as an error.
bool EvalArgument(const XNode* n, Exec&, RValue& out) {
  const RValue* p = ScriptArguments::Current().Slot(n->slot);
  if (p) {
    out = *p;
  } else {
    out.SetReal(0.0);
  }
  return true;
}

// The getter was fixed at build time. It always reads element 0 of self and never fails.
bool EvalBuiltinSelf(const XNode* n, Exec& x, RValue& out) {
  out.Clear();
  n->getter(x.self, 0, out);
  return true;
}

// The fallback for every variable node without a specialized routine: computed scopes, other, all,
// object and instance ids.
bool EvalVarGeneric(const XNode* n, Exec& x, RValue& out) {
  int32_t scope;
  int64_t index;
  if (!ResolveTarget(n, x, scope, index)) return false;
  if (ReadScoped(x, scope, n->id, index, out)) return true;
  return NotFound(n, x, index, out);
}

bool EvalUnary(const XNode* n, Exec& x, RValue& out) {
  if (!n->a->eval(n->a, x, out)) return false;
  double d;
  // Real operands that RealUnary accepts are done inline. Anything else goes to ApplyUnary, whose
  // message is recorded at the operand.
  if (out.IsReal() && RealUnary(n->op, out.Real(), d)) {
    out.SetReal(d);
    return true;
  }
  RValue r;
  const char* err = ApplyUnary(n->op, out, r);
  if (err) {
    Rec(x, n->a->pos, err);
    return false;
  }
  out = std::move(r);
  return true;
}

// Binary operators: the real cases inline, everything else through ApplyBinary.
template <int OP>
inline bool Combine(const XNode* n, Exec& x, RValue& l, const RValue& r) {
  double d;
  // When OP is 0 the operator comes from the node at run time; otherwise it is fixed by the
  // template. If RealBinary declines, for example on a division by zero, ApplyBinary computes the
  // result or gives the error.
  if (l.IsReal() && r.IsReal() && RealBinary(OP == 0 ? n->op : OP, l.Real(), r.Real(), d)) {
    l.SetReal(d);
    return true;
  }
  const char* err = ApplyBinary(OP == 0 ? n->op : OP, l, r, l);
  if (err) {
    // Operator errors are recorded at the right operand's position.
    Rec(x, n->b->pos, err);
    return false;
  }
  return true;
}

template <int OP>
bool EvalBin(const XNode* n, Exec& x, RValue& out) {
  if (!n->a->eval(n->a, x, out)) return false;
  RValue r;
  if (!n->b->eval(n->b, x, r)) return false;
  return Combine<OP>(n, x, out, r);
}

// The right operand is a constant: no evaluation call for it.
template <int OP>
bool EvalBinK(const XNode* n, Exec& x, RValue& out) {
  if (!n->a->eval(n->a, x, out)) return false;
  return Combine<OP>(n, x, out, n->b->k);
}

template <int OP>
int CondCmp(const XNode* n, Exec& x) {
  RValue l;
  if (!n->a->eval(n->a, x, l)) return -1;
  RValue r;
  if (!n->b->eval(n->b, x, r)) return -1;
  // Installed only for comparison operators, so OP is never 0 here.
  if (l.IsReal() && r.IsReal()) return CompareReals(OP, l.Real(), r.Real()) ? 1 : 0;
  if (!Combine<OP>(n, x, l, r)) return -1;
  return l.Real() >= 0.5 ? 1 : 0;
}

template <int OP>
int CondCmpK(const XNode* n, Exec& x) {
  RValue l;
  if (!n->a->eval(n->a, x, l)) return -1;
  const RValue& r = n->b->k;
  if (l.IsReal() && r.IsReal()) return CompareReals(OP, l.Real(), r.Real()) ? 1 : 0;
  if (!Combine<OP>(n, x, l, r)) return -1;
  return l.Real() >= 0.5 ? 1 : 0;
}

// ---- real fast paths ----
//
// Side-effect-free subtrees evaluate straight to doubles. When a value turns out not to
// be a real (or a variable is missing, or a division by zero comes up), they give up and
// the ordinary evaluator runs the same subtree again and does the right thing.

// Shapes of the commonest real subtrees: a constant, a local variable, a script argument
// or a plain instance variable, such a variable plus, minus or times a constant, and such
// a variable compared with a constant (loop counters, indices, arguments of recursive
// calls, conditions, instance counters). The hot paths evaluate these inline instead of
// calling the node's `num`, with the same result. The four shapes of a variable with a
// constant follow the variable's own, in the order of LeafOp, so that LeafOf can add the
// operation to the variable's shape.
enum Leaf : uint8_t {
  // The order matters: a variable shape plus a LeafOp gives the combined shape. kLeafLocal (2)
  // plus kCmpK (4) is kLeafLocalCmpK (6), and kLeafArg (7) plus kMinusK (2) is kLeafArgMinusK (9).
  // FastNum needs the self shapes to be the last values.
  kLeafNone = 0,
  kLeafConst,
  kLeafLocal,
  kLeafLocalPlusK,
  kLeafLocalMinusK,
  kLeafLocalTimesK,
  kLeafLocalCmpK,
  kLeafArg,
  kLeafArgPlusK,
  kLeafArgMinusK,
  kLeafArgTimesK,
  kLeafArgCmpK,
  kLeafSelf,  // an unqualified instance (or globalvar) variable, not indexed
  kLeafSelfPlusK,
  kLeafSelfMinusK,
  kLeafSelfTimesK,
  kLeafSelfCmpK,
};
enum LeafOp : uint8_t { kPlusK = 1, kMinusK, kTimesK, kCmpK };

// The plain reads: false when the variable is missing or not a real.
inline bool LocalReal(Exec& x, int32_t slot, double& d) {
  const LocalSlot& L = x.locals[slot];
  if (!L.exists || !L.var.value.IsReal()) return false;
  d = L.var.value.Real();
  return true;
}

// A null slot means the argument was not passed.
inline bool ArgReal(int32_t slot, double& d) {
  const RValue* p = ScriptArguments::Current().Slot(slot);
  if (!p) {
    d = 0;  // an argument not passed reads as the fresh real 0
    return true;
  }
  if (!p->IsReal()) return false;
  d = p->Real();
  return true;
}

// Goes through UnqualifiedList, so kLeafSelf covers globalvar names as well.
inline bool SelfReal(Exec& x, int32_t id, double& d) {
  const RVariable* v = UnqualifiedList(x, id).FindVariable(id);
  if (!v || !v->value.IsReal()) return false;
  d = v->value.Real();
  return true;
}

// Applies a shape's operation with the node's constant to the variable's value in `d`.
template <LeafOp K>
[[gnu::always_inline]] inline bool WithK(const XNode* e, double& d) {
  // The shapes are built only when the right side is a real constant, so k.Real() is its value.
  // Unlike RealBinary this cannot decline, which is why division is not a leaf operation.
  const double k = e->b->k.Real();
  if constexpr (K == kPlusK) d += k;
  if constexpr (K == kMinusK) d -= k;
  if constexpr (K == kTimesK) d *= k;
  if constexpr (K == kCmpK) d = CompareReals(e->op, d, k) ? 1.0 : 0.0;
  return true;
}

// FastNum of the shapes of instance variables (kept out of line: they are longer, and
// the loops of locals are the hotter paths).
[[gnu::noinline]] bool SelfNum(const XNode* e, Exec& x, double& d) {
  switch (e->leaf) {
    case kLeafSelf: return SelfReal(x, e->id, d);
    case kLeafSelfPlusK: return SelfReal(x, e->a->id, d) && WithK<kPlusK>(e, d);
    case kLeafSelfMinusK: return SelfReal(x, e->a->id, d) && WithK<kMinusK>(e, d);
    case kLeafSelfTimesK: return SelfReal(x, e->a->id, d) && WithK<kTimesK>(e, d);
    case kLeafSelfCmpK: return SelfReal(x, e->a->id, d) && WithK<kCmpK>(e, d);
    // Any other leaf value falls back to the node's own num.
    default: return e->num(e, x, d);
  }
}

// What `e->num` gives, for a node that has one.
[[gnu::always_inline]] inline bool FastNum(const XNode* e, Exec& x, double& d) {
  // Precondition: e->num is set; every caller checks it first or knows it. A node with no shape
  // goes straight to num.
  if (e->leaf == kLeafNone) return e->num(e, x, d);
  // Every self shape is at least kLeafSelf, so one test sends them all out of line.
  if (e->leaf >= kLeafSelf) return SelfNum(e, x, d);
  switch (e->leaf) {
    case kLeafConst: d = e->k.Real(); return true;
    case kLeafLocal: return LocalReal(x, e->slot, d);
    case kLeafLocalPlusK: return LocalReal(x, e->a->slot, d) && WithK<kPlusK>(e, d);
    case kLeafLocalMinusK: return LocalReal(x, e->a->slot, d) && WithK<kMinusK>(e, d);
    case kLeafLocalTimesK: return LocalReal(x, e->a->slot, d) && WithK<kTimesK>(e, d);
    case kLeafLocalCmpK: return LocalReal(x, e->a->slot, d) && WithK<kCmpK>(e, d);
    case kLeafArg: return ArgReal(e->slot, d);
    case kLeafArgPlusK: return ArgReal(e->a->slot, d) && WithK<kPlusK>(e, d);
    case kLeafArgMinusK: return ArgReal(e->a->slot, d) && WithK<kMinusK>(e, d);
    case kLeafArgTimesK: return ArgReal(e->a->slot, d) && WithK<kTimesK>(e, d);
    case kLeafArgCmpK: return ArgReal(e->a->slot, d) && WithK<kCmpK>(e, d);
    default: return e->num(e, x, d);
  }
}

bool NumConst(const XNode* n, Exec&, double& d) {
  d = n->k.Real();
  return true;
}

// An index is most often a loop's local, or that local plus or minus a constant: those
// are read inline rather than through the node's routine.
[[gnu::always_inline]] inline bool NumIndexValue(const XNode* e, Exec& x, size_t& out) {
  double d;
  const uint8_t leaf = e->leaf;
  if (leaf == kLeafLocal) {
    if (!LocalReal(x, e->slot, d)) return false;
  } else if (leaf == kLeafLocalPlusK) {
    if (!LocalReal(x, e->a->slot, d) || !WithK<kPlusK>(e, d)) return false;
  } else if (leaf == kLeafLocalMinusK) {
    if (!LocalReal(x, e->a->slot, d) || !WithK<kMinusK>(e, d)) return false;
  } else if (!e->num(e, x, d)) {
    return false;
  }
  int64_t i = RoundHalfEven(d);
  if (i < 0 || i >= kArrayRowSize) return false;
  out = size_t(i);
  return true;
}

// Array position of a variable node as row and column: one index i is (0, i), two are
// (i, j), which is what i * 32000 + j addresses, without dividing it up again.
struct Cell {
  size_t row = 0;
  size_t col = 0;
};

[[gnu::always_inline]] inline bool NumIndex(const XNode* n, Exec& x, Cell& cell) {
  cell = Cell();
  if (!n->b) return true;
  if (!n->c) return NumIndexValue(n->b, x, cell.col);
  return NumIndexValue(n->b, x, cell.row) && NumIndexValue(n->c, x, cell.col);
}

inline bool RealOf(const RValue* v, double& d) {
  if (!v || !v->IsReal()) return false;
  d = v->Real();
  return true;
}

bool NumLocal(const XNode* n, Exec& x, double& d) { return LocalReal(x, n->slot, d); }

// A missing element gives false, and the ordinary evaluator then reports it or reads 0.
bool NumLocalIdx(const XNode* n, Exec& x, double& d) {
  Cell c;
  if (!NumIndex(n, x, c)) return false;
  const LocalSlot& L = x.locals[n->slot];
  return L.exists && RealOf(L.var.Find2(c.row, c.col), d);
}

bool NumUnqualified(const XNode* n, Exec& x, double& d) { return SelfReal(x, n->id, d); }

bool NumUnqualifiedIdx(const XNode* n, Exec& x, double& d) {
  Cell c;
  if (!NumIndex(n, x, c)) return false;
  const RVariable* v = UnqualifiedList(x, n->id).FindVariable(n->id);
  return v && RealOf(v->Find2(c.row, c.col), d);
}

// Built only for unindexed global names; indexed ones stay on the generic path.
bool NumGlobal(const XNode* n, Exec&, double& d) {
  const RVariable* v = GlobalVariables::List().FindVariable(n->id);
  return v && RealOf(&v->value, d);
}

bool NumArgument(const XNode* n, Exec&, double& d) { return ArgReal(n->slot, d); }

// False when the operand is not a real or RealUnary declines; EvalNum then runs the general
// routine.
bool NumUnary(const XNode* n, Exec& x, double& d) {
  double a;
  if (!FastNum(n->a, x, a)) return false;
  return RealUnary(n->op, a, d);
}

template <int OP>
bool NumBin(const XNode* n, Exec& x, double& d) {
  double a, b;
  if (!FastNum(n->a, x, a) || !FastNum(n->b, x, b)) return false;
  return RealBinary(OP == 0 ? n->op : OP, a, b, d);
}

template <int OP>
bool NumBinK(const XNode* n, Exec& x, double& d) {
  double a;
  if (!FastNum(n->a, x, a)) return false;
  return RealBinary(OP == 0 ? n->op : OP, a, n->b->k.Real(), d);
}

// A local variable and a constant: loop counters and conditions.
template <int OP>
bool NumLocalK(const XNode* n, Exec& x, double& d) {
  double a;
  return LocalReal(x, n->a->slot, a) && RealBinary(OP == 0 ? n->op : OP, a, n->b->k.Real(), d);
}

// A script argument and a constant: argument0 < 2, argument0 - 1.
template <int OP>
bool NumArgK(const XNode* n, Exec&, double& d) {
  double a;
  return ArgReal(n->a->slot, a) && RealBinary(OP == 0 ? n->op : OP, a, n->b->k.Real(), d);
}

template <int OP>
bool NumLocalLocal(const XNode* n, Exec& x, double& d) {
  double a, b;
  return LocalReal(x, n->a->slot, a) && LocalReal(x, n->b->slot, b) &&
         RealBinary(OP == 0 ? n->op : OP, a, b, d);
}

// If every part turns out to be a real, the fast value is used. Otherwise slow, the node's general
// routine, evaluates the whole subtree again. That is harmless only because num is given to
// side-effect-free subtrees: calls and computed scopes never get one.
bool EvalNum(const XNode* n, Exec& x, RValue& out) {
  double d;
  if (FastNum(n, x, d)) {
    out.SetReal(d);
    return true;
  }
  return n->slow(n, x, out);
}

// ---- calls ----

// Argument values of one call, constructed only as far as they are used.
struct ArgBuffer {
  // Raw storage, so unused argument slots are never constructed. n counts the constructed values,
  // and the destructor destroys just those, even after a failure part way. argc must not exceed
  // kMaxArguments.
  alignas(RValue) unsigned char raw[kMaxArguments * sizeof(RValue)];
  int n = 0;
  RValue* data() { return reinterpret_cast<RValue*>(raw); }
  ~ArgBuffer() {
    RValue* p = data();
    for (int i = 0; i < n; ++i) p[i].~RValue();
  }
  // Arguments are evaluated left to right. The first failure stops the fill, and the values
  // already built are destroyed with the buffer.
  [[gnu::always_inline]] bool Fill(const XNode* call, Exec& x) {
    RValue* p = data();
    for (int i = 0; i < call->argc; ++i) {
      const XNode* e = call->list[size_t(i)];
      double d;
      if (e->num && FastNum(e, x, d)) {
        new (&p[i]) RValue(d);  // a numeric argument, without the general evaluator around it
        n = i + 1;
        continue;
      }
      new (&p[i]) RValue();
      // n counts the value before it is evaluated, so a value that its evaluation left part-set is
      // still destroyed.
      n = i + 1;
      if (!e->eval(e, x, p[i])) return false;
    }
    return true;
  }
};

// Handlers return nothing and cannot fail, so the call always succeeds once its arguments did. out
// is cleared first, so a handler that sets nothing leaves the cleared value.
bool EvalCallBuiltin(const XNode* n, Exec& x, RValue& out) {
  ArgBuffer args;
  if (!args.Fill(n, x)) return false;
  out.Clear();
  n->handler(x.self, x.other, n->argc, out, args.data());
  return true;
}

bool RunCompiled(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result);

// Runs script `index`, whose code the caller has looked up (null when it does not exist).
// Inlined into the call node's evaluator: calls between scripts are a hot path.
[[gnu::always_inline]] inline bool CallScriptCode(int32_t index, CCode* code, CInstanceBase* self, CInstanceBase* other, int32_t argc,
                    RValue* args, RValue& out) {
  // A missing script gives false without recording anything here.
  if (!code) return false;
  ScriptArguments frame(args, argc);
  out.Clear();
  // Uncompiled code or a missing instance goes through Evaluate. It records the internal error and
  // sets the result to "ERROR".
  bool ok = code->compiled() && self && other ? RunCompiled(self, other, code, out)
                                              : Evaluate(self, other, code, out);
  if (ok) return true;
  // Each failing level adds its own heading, so a failure deep in nested calls shows the chain of
  // scripts.
  AddRecordedErrorHeading("In script " + ScriptTable::Name(index) + ":\r");
  return false;
}

bool CallScript(int32_t index, CInstanceBase* self, CInstanceBase* other, int32_t argc,
                RValue* args, RValue& out) {
  return CallScriptCode(index, ScriptTable::Code(index), self, other, argc, args, out);
}

// A call between scripts, the commonest call of game code: the callee's code is kept in
// the node, so that it is looked up again only after the script table changed.
bool EvalCallScript(const XNode* n, Exec& x, RValue& out) {
  ArgBuffer args;
  if (!args.Fill(n, x)) return false;
  const uint32_t generation = ScriptTable::Generation();
  if (n->script_generation != generation) {
    // Call ids of scripts are kScriptIdBase plus the script index.
    n->script_code = ScriptTable::Code(n->id - kScriptIdBase);
    n->script_generation = generation;
  }
  return CallScriptCode(n->id - kScriptIdBase, n->script_code, x.self, x.other, n->argc, args.data(), out);
}

bool EvalCallOther(const XNode* n, Exec& x, RValue& out) {
  ArgBuffer args;
  if (!args.Fill(n, x)) return false;
  out.Clear();
  return CallFunction(n->id, x.self, x.other, n->argc, args.data(), out);
}

// ---- statements ----

[[gnu::always_inline]] inline int Cond(const XNode* e, Exec& x, const char* string_msg) {
  if (e->num) {
    double d;
    if (FastNum(e, x, d)) return d >= 0.5 ? 1 : 0;
  }
  if (e->cond) return e->cond(e, x);
  RValue v;
  if (!e->eval(e, x, v)) return -1;
  if (v.IsString()) {
    Rec(x, e->pos, string_msg);
    return -1;
  }
  return v.Real() >= 0.5 ? 1 : 0;
}

// Memory running out in game code (a huge array, string or data structure) is a run-time
// error of the statement that asked for it, not the end of the program; the failed request
// changed nothing, so the code can go on from the error as from any other.
constexpr const char* kOutOfMemory = "Out of memory";

// current follows the running statement, so an allocation failure is reported at that statement.
// Any status other than kNormal ends the block and is passed up.
[[gnu::always_inline]] inline int RunBlock(const XNode* n, Exec& x) {
  const XNode* current = n;
  try {
    for (const XNode* s : n->list) {
      current = s;
      int st = s->exec(s, x);
      if (st != kNormal) return st;
    }
  } catch (const std::bad_alloc&) {
    Rec(x, current->pos, kOutOfMemory);
    return kError;
  }
  return kNormal;
}

int ExecBlock(const XNode* n, Exec& x) { return RunBlock(n, x); }

int ExecNothing(const XNode*, Exec&) { return kNormal; }

int ExecBadStatement(const XNode* n, Exec& x) {
  Rec(x, n->pos, "Statement expected.");
  return kError;
}

// The call's value is discarded; only failure matters here.
int ExecCall(const XNode* n, Exec& x) {
  RValue tmp;
  return n->a->eval(n->a, x, tmp) ? kNormal : kError;
}

// The general if, and also the fallback of ExecIfK whenever its shortcut cannot decide.
[[gnu::noinline]] int ExecIf(const XNode* n, Exec& x) {
  int c = Cond(n->a, x, "Expression expected");
  if (c < 0) return kError;
  if (c) return n->b->exec(n->b, x);
  if (n->c) return n->c->exec(n->c, x);
  return kNormal;
}

// The commonest conditions, an argument or a local compared with a constant (the
// condition's leaf shape), are decided without a call, so the routine needs no frame of its
// own before it jumps to a branch; when the value is not a real, the general routine takes
// over. OP is the comparison when the compiler knew it (0: the condition's own).
template <int OP>
int ExecIfK(const XNode* n, Exec& x) {
  const XNode* e = n->a;
  double d;
  // IfRoutine installs this only for those two shapes, so any condition that is not an argument is
  // a local.
  const bool known = e->leaf == kLeafArgCmpK ? ArgReal(e->a->slot, d) : LocalReal(x, e->a->slot, d);
  if (!known) return ExecIf(n, x);
  // Comparisons without their own instance, such as ==, come here with OP 0 and use the
  // condition's own operator.
  if (CompareReals(OP == 0 ? e->op : OP, d, e->b->k.Real())) return n->b->exec(n->b, x);
  if (n->c) return n->c->exec(n->c, x);
  return kNormal;
}

// The routine of an `if`: the general one, or a shortcut for such a condition.
ExecFn IfRoutine(const XNode* cond) {
  if (cond->leaf != kLeafArgCmpK && cond->leaf != kLeafLocalCmpK) return ExecIf;
  switch (cond->op) {
    case kOpLess: return ExecIfK<kOpLess>;
    case kOpLessEqual: return ExecIfK<kOpLessEqual>;
    case kOpGreaterEqual: return ExecIfK<kOpGreaterEqual>;
    case kOpGreater: return ExecIfK<kOpGreater>;
    case kOpNotEqual: return ExecIfK<kOpNotEqual>;
    default: return ExecIfK<0>;
  }
}

// kContinue goes on to the next test, and kBreak ends the loop normally. kExit and kError are
// passed up.
int ExecWhile(const XNode* n, Exec& x) {
  for (;;) {
    int c = Cond(n->a, x, "Boolean expression expected");
    if (c < 0) return kError;
    if (!c) return kNormal;
    int st = n->b->exec(n->b, x);
    if (st == kBreak) return kNormal;
    if (st != kNormal && st != kContinue) return st;
  }
}

// The body runs at least once, and the loop ends as soon as the condition is true: an `until`
// test, not a `while`.
int ExecDo(const XNode* n, Exec& x) {
  for (;;) {
    int st = n->a->exec(n->a, x);
    if (st == kBreak) return kNormal;
    if (st != kNormal && st != kContinue) return st;
    int c = Cond(n->b, x, "Boolean expression expected");
    if (c < 0) return kError;
    if (c) return kNormal;
  }
}

// Order: init once, then test, body and step each time round. continue still runs the step, and a
// step that fails or exits ends the loop with its status.
int ExecFor(const XNode* n, Exec& x) {
  int st = n->a->exec(n->a, x);
  if (st != kNormal) return st;
  for (;;) {
    int c = Cond(n->b, x, "Expression expected");
    if (c < 0) return kError;
    if (!c) return kNormal;
    st = n->d->exec(n->d, x);
    if (st == kBreak) return kNormal;
    if (st != kNormal && st != kContinue) return st;
    st = n->c->exec(n->c, x);
    if (st != kNormal) return st;
  }
}

// for (i = ...; i < k; i += s): the counter is a local variable compared with a
// constant (or with a side-effect-free real expression, evaluated each time round) and
// stepped by a constant. While it stays a real the loop compares and steps it in place;
// anything else goes through the general statements.
template <int OP, bool CONSTANT_LIMIT>
int ExecForLocal(const XNode* n, Exec& x) {
  // ChooseFastFor ensured that the condition's left side and the step's target are the same local
  // slot. The counter is compared and stepped in place only while it exists and is a real;
  // otherwise Cond and the step statement run as in ExecFor.
  int st = n->a->exec(n->a, x);
  if (st != kNormal) return st;
  LocalSlot& L = x.locals[n->b->a->slot];
  const XNode* bound = n->b->b;
  // -= becomes a negative step: `i -= 2` steps by -2.
  const double step = n->c->op == kOpSubAssign ? -n->c->b->k.Real() : n->c->b->k.Real();
  for (;;) {
    int c;
    double limit;
    if (L.exists && L.var.value.IsReal() &&
        (CONSTANT_LIMIT ? (limit = bound->k.Real(), true) : FastNum(bound, x, limit))) {
      c = CompareReals(OP, L.var.value.Real(), limit) ? 1 : 0;
    } else {
      c = Cond(n->b, x, "Expression expected");
      if (c < 0) return kError;
    }
    if (!c) return kNormal;
    st = n->d->exec(n->d, x);
    if (st == kBreak) return kNormal;
    if (st != kNormal && st != kContinue) return st;
    if (L.exists && L.var.value.IsReal()) {
      // The same as running `i += step` for a real counter, without calling the statement.
      L.var.value.SetReal(L.var.value.Real() + step);
    } else {
      st = n->c->exec(n->c, x);
      if (st != kNormal) return st;
    }
  }
}

// The count is evaluated once and rounded half to even: 2.5 runs twice, and zero or less runs
// nothing.
int ExecRepeat(const XNode* n, Exec& x) {
  RValue v;
  if (!n->a->eval(n->a, x, v)) return kError;
  if (v.IsString()) {
    Rec(x, n->a->pos, "Repeat count must be a number");
    return kError;
  }
  int64_t count = RoundHalfEven(v.Real());
  for (int64_t i = 0; i < count; ++i) {
    int st = n->b->exec(n->b, x);
    if (st == kBreak) return kNormal;
    if (st != kNormal && st != kContinue) return st;
  }
  return kNormal;
}

// For each target, other becomes the previous self and self the target; both are restored after
// each pass. With a single target, continue just ends the body. Over a list, continue goes to the
// next instance and break stops.
int ExecWith(const XNode* n, Exec& x) {
  RValue v;
  if (!n->a->eval(n->a, x, v)) return kError;
  if (v.IsString()) {
    Rec(x, n->a->pos, "Object id expected");
    return kError;
  }
  int32_t s = ScopeOf(v.Real());
  CInstanceBase* self = x.self;
  CInstanceBase* other = x.other;
  CInstanceBase* once = nullptr;
  switch (s) {
    case kScopeSelf:
    // A plain-name scope value acts as self here.
    case kScopeUnqualified:
      once = self;
      break;
    case kScopeOther:
      once = other;
      break;
    case kScopeNoone:
      return kNormal;
    case kScopeGlobal:
      Rec(x, n->a->pos, "Cannot use global in with statement.");
      return kError;
    case kScopeLocal:
      Rec(x, n->a->pos, "Cannot use local in with statement.");
      return kError;
    default:
      if (s >= kFirstInstanceId) {
        once = LiveInstance(s);
        if (!once) return kNormal;
      } else if (s < 0 && s != kScopeAll) {
        return kNormal;
      }
      break;
  }
  if (once) {
    x.other = self;
    x.self = once;
    int st = n->b->exec(n->b, x);
    x.self = self;
    x.other = other;
    return st == kContinue ? kNormal : st;
  }
  // The list is taken once. Destroyed instances are skipped as they come up, so an instance that
  // an earlier pass destroyed is not visited.
  if (!g_world) return kNormal;
  std::vector<CInstanceBase*> list;
  g_world->Collect(s, list);
  int result = kNormal;
  for (CInstanceBase* inst : list) {
    if (inst->destroyed) continue;
    x.other = self;
    x.self = inst;
    int st = n->b->exec(n->b, x);
    x.self = self;
    x.other = other;
    if (st == kBreak) break;
    if (st != kNormal && st != kContinue) {
      result = st;
      break;
    }
  }
  return result;
}

// Two reals must be exactly equal, and two strings byte for byte equal. A real never matches a
// string.
bool CaseMatches(const RValue& v, const RValue& c) {
  if (v.IsReal() && c.IsReal()) return v.Real() == c.Real();
  if (v.IsString() && c.IsString()) return v.Str() == c.Str();
  return false;
}

// Labels are evaluated in order until one matches. The search also stops at the first default,
// even when a later case would match. Execution then falls through everything after the chosen
// label, and with neither a match nor a default nothing runs.
int ExecSwitch(const XNode* n, Exec& x) {
  RValue v;
  if (!n->a->eval(n->a, x, v)) return kError;
  const auto& body = n->list;
  size_t start = body.size();
  for (size_t i = 0; i < body.size(); ++i) {
    const XNode* s = body[i];
    if (s->kind == kTokDefault) {
      start = i;
      break;
    }
    if (s->kind == kTokCase) {
      RValue c;
      // A failing label is recorded but does not stop the search.
      if (!s->a->eval(s->a, x, c)) continue;
      if (CaseMatches(v, c)) {
        start = i;
        break;
      }
    }
  }
  for (size_t j = start + 1; j < body.size(); ++j) {
    const XNode* s = body[j];
    // Labels passed while falling through are skipped, not evaluated.
    if (s->kind == kTokCase || s->kind == kTokDefault) continue;
    int st = s->exec(s, x);
    // break ends the switch. continue, exit and errors are passed up, so continue reaches an
    // enclosing loop.
    if (st == kBreak) return kNormal;
    if (st != kNormal) return st;
  }
  return kNormal;
}

int ExecCaseOutside(const XNode* n, Exec& x) {
  Rec(x, n->pos, "Case statement only allowed inside switch statement.");
  return kError;
}

int ExecDefaultOutside(const XNode* n, Exec& x) {
  Rec(x, n->pos, "Default statement only allowed inside switch statement.");
  return kError;
}

int ExecExit(const XNode*, Exec&) { return kExit; }
int ExecBreak(const XNode*, Exec&) { return kBreak; }
int ExecContinue(const XNode*, Exec&) { return kContinue; }

// kExit stops the code; the value is already in the caller's result.
int ExecReturn(const XNode* n, Exec& x) {
  // The result belongs to the caller and nothing reads it while the value is computed.
  return n->a->eval(n->a, x, *x.result) ? kExit : kError;
}

// A return of a real subtree (`return argument0;`, `return i + 1;`).
int ExecReturnNum(const XNode* n, Exec& x) {
  double d;
  if (FastNum(n->a, x, d)) {
    x.result->SetReal(d);
    return kExit;
  }
  return ExecReturn(n, x);
}

// Declaration happens when the statement runs. From then on, plain names with these ids go to the
// global list for every instance.
int ExecGlobalvar(const XNode* n, Exec&) {
  for (const XNode* c : n->list) GlobalVariables::Declare(c->id);
  return kNormal;
}

// ---- assignments ----

// current op= value, into current. On failure the error is recorded and current is left
// as it was (the caller writes it back).
bool CombineCompound(const XNode* n, Exec& x, RValue& cur, const RValue& v) {
  // CompoundOperator turns the assignment operator into its arithmetic one, for example += into +.
  // Two reals combine inline, and two strings are appended in place while the total fits.
  // Everything else, such as a real plus a string, goes through ApplyBinary.
  int32_t op = CompoundOperator(n->op);
  double d;
  if (cur.IsReal() && v.IsReal()) {
    if (RealBinary(op, cur.Real(), v.Real(), d)) {
      cur.SetReal(d);
      return true;
    }
  } else if (op == kOpPlus && cur.IsString() && v.IsString() &&
             cur.Length() + v.Length() <= kMaxStringLength) {
    cur.Append(v.Str());  // in place when the variable holds the only reference
    return true;
  }
  RValue res;
  const char* err = ApplyBinary(op, cur, v, res);
  if (err) {
    Rec(x, n->b->pos, err);
    return false;
  }
  cur = std::move(res);
  return true;
}

// `local = value` for a local variable slot, with or without indices.
int ExecAssignLocal(const XNode* n, Exec& x) {
  const XNode* t = n->a;
  if (n->b->num) {
    Cell c;
    double d;
    // t->num is set only when the indices are side-effect-free, so this tests whether they may be
    // read on the fast path.
    if ((!t->b || (t->num && NumIndex(t, x, c))) && FastNum(n->b, x, d)) {
      LocalSlot& L = x.locals[t->slot];
      RValue* cur;
      if (n->op == kOpAssign) {
        L.exists = true;
        L.var.Ensure2(c.row, c.col).SetReal(d);
        return kNormal;
      }
      double r;
      if (L.exists && (cur = L.var.Find2(c.row, c.col)) && cur->IsReal() &&
          RealBinary(n->op2, cur->Real(), d, r)) {
        cur->SetReal(r);
        return kNormal;
      }
    }
  }
  // The general path: indices first, then the value, recording their errors.
  int64_t index = 0;
  if (t->b && !ResolveIndex(t, x, index)) return kError;
  RValue v;
  if (!n->b->eval(n->b, x, v)) return kError;
  LocalSlot& L = x.locals[t->slot];
  if (n->op == kOpAssign) {
    L.exists = true;
    L.var.Ensure(index) = std::move(v);
    return kNormal;
  }
  // A compound assignment to a missing local is an error, or with the setting on it is created
  // cleared and then combined.
  RValue* cur = L.exists ? L.var.Find(index) : nullptr;
  if (!cur) {
    if (!Uninit()) {
      NotFoundError(t, x, index);
      return kError;
    }
    L.exists = true;
    cur = &L.var.Ensure(index);
  }
  return CombineCompound(n, x, *cur, v) ? kNormal : kError;
}

// `name = value` for an unqualified instance (or `globalvar`) variable.
int ExecAssignUnqualified(const XNode* n, Exec& x) {
  const XNode* t = n->a;
  if (n->b->num) {
    Cell c;
    double d;
    if ((!t->b || (t->num && NumIndex(t, x, c))) && FastNum(n->b, x, d)) {
      CVariableList& list = UnqualifiedList(x, t->id);
      if (n->op == kOpAssign) {
        list.EnsureVariable(t->id).Ensure2(c.row, c.col).SetReal(d);
        return kNormal;
      }
      RVariable* var = list.FindVariable(t->id);
      RValue* cur = var ? var->Find2(c.row, c.col) : nullptr;
      double r;
      if (cur && cur->IsReal() && RealBinary(n->op2, cur->Real(), d, r)) {
        cur->SetReal(r);
        return kNormal;
      }
    }
  }
  int64_t index = 0;
  if (t->b && !ResolveIndex(t, x, index)) return kError;
  RValue v;
  if (!n->b->eval(n->b, x, v)) return kError;
  CVariableList& list = UnqualifiedList(x, t->id);
  if (n->op == kOpAssign) {
    list.EnsureVariable(t->id).Ensure(index) = std::move(v);
    return kNormal;
  }
  RValue* cur = nullptr;
  if (RVariable* var = list.FindVariable(t->id)) cur = var->Find(index);
  if (!cur) {
    if (!Uninit()) {
      NotFoundError(t, x, index);
      return kError;
    }
    cur = &list.EnsureVariable(t->id).Ensure(index);
  }
  return CombineCompound(n, x, *cur, v) ? kNormal : kError;
}

// Plain (unindexed) local or instance variable targets with a side-effect-free right
// side, one routine per operator; anything unusual goes to the general routine.
template <int OP2>
int ExecSetLocal(const XNode* n, Exec& x) {
  double d;
  if (FastNum(n->b, x, d)) {
    RValue& v = x.locals[n->a->slot].var.value;
    bool& exists = x.locals[n->a->slot].exists;
    if constexpr (OP2 == 0) {
      exists = true;
      v.SetReal(d);
      return kNormal;
    } else {
      double r;
      if (exists && v.IsReal() && RealBinary(OP2, v.Real(), d, r)) {
        v.SetReal(r);
        return kNormal;
      }
    }
  }
  return ExecAssignLocal(n, x);
}

template <int OP2>
int ExecSetUnqualified(const XNode* n, Exec& x) {
  double d;
  if (FastNum(n->b, x, d)) {
    const int32_t id = n->a->id;
    CVariableList& list = UnqualifiedList(x, id);
    if constexpr (OP2 == 0) {
      list.EnsureVariable(id).value.SetReal(d);
      return kNormal;
    } else {
      RVariable* var = list.FindVariable(id);
      double r;
      if (var && var->value.IsReal() && RealBinary(OP2, var->value.Real(), d, r)) {
        var->value.SetReal(r);
        return kNormal;
      }
    }
  }
  return ExecAssignUnqualified(n, x);
}

template <int OP2>
ExecFn PlainSetter(bool local) {
  return local ? ExecSetLocal<OP2> : ExecSetUnqualified<OP2>;
}

// Scope and indices are resolved first, then the right side is evaluated. A compound operator
// reads the current value and combines. When combining fails, the value read is written back
// before the error returns.
int ExecAssignGeneric(const XNode* n, Exec& x) {
  const XNode* t = n->a;
  int32_t scope;
  int64_t index;
  if (!ResolveTarget(t, x, scope, index)) return kError;
  RValue v;
  if (!n->b->eval(n->b, x, v)) return kError;
  if (n->op != kOpAssign) {
    RValue cur;
    if (!ReadScoped(x, scope, t->id, index, cur)) {
      if (!Uninit()) {
        NotFoundError(t, x, index);
        return kError;
      }
      cur.Clear();
    }
    RValue before = cur;
    if (!CombineCompound(n, x, cur, v)) {
      WriteScoped(x, scope, t->id, index, before);
      return kError;
    }
    v = std::move(cur);
  }
  // Refused writes, such as to a read-only built-in, noone, or a global with a built-in id, give
  // this error.
  if (!WriteScoped(x, scope, t->id, index, v)) {
    Rec(x, t->pos, "Cannot assign to the variable");
    return kError;
  }
  return kNormal;
}

// ---- building ----

class Builder {
 public:
  // Adds nodes to the program's node list. Each node is its own allocation, so pointers between
  // nodes stay valid as the list grows.
  explicit Builder(XProgram& p) : p_(p) {}

  XNode* New(const RToken& t) {
    p_.nodes.push_back(std::make_unique<XNode>());
    XNode* n = p_.nodes.back().get();
    n->kind = t.kind;
    n->pos = t.position;
    n->id = t.id;
    return n;
  }

  // Each local id gets one slot per program, numbered from 0 in order of first use. nslots is how
  // many slots RunCompiled acquires.
  int32_t SlotFor(int32_t id) {
    auto it = p_.slot_of.find(id);
    if (it != p_.slot_of.end()) return it->second;
    int32_t s = p_.nslots++;
    p_.slot_of.emplace(id, s);
    return s;
  }

  // A variable node: fixed scope (kind 8) or computed scope / indices (kind 7).
  XNode* Variable(const RToken& t) {
    // Starts with the generic evaluator, which is replaced below only when the scope is fixed.
    XNode* n = New(t);
    n->eval = EvalVarGeneric;
    bool fixed = t.kind == kTokFixedVariable;
    if (fixed) {
      n->scope = t.scope;
    } else {
      const RToken& s = t.children[0];
      // A real constant scope is fixed here: (-7).x becomes a plain local. A string constant stays
      // computed, so its error appears when the code runs.
      if (s.kind == kTokConstant && s.value.IsReal()) {
        fixed = true;
        n->scope = ScopeOf(s.value.Real());
      } else {
        n->a = Expr(s);
      }
      if (t.children.size() > 1) n->b = Expr(t.children[1]);
      if (t.children.size() > 2) n->c = Expr(t.children[2]);
    }
    // A computed scope keeps the generic routine and no num, so it never takes a fast path.
    if (!fixed) return n;
    bool indexed = n->b != nullptr;
    bool game = t.id >= kFirstGameVariableId;
    // The indices have num, so they can be read on the fast paths.
    bool pure_index = !indexed || (n->b->num && (!n->c || n->c->num));
    if (n->scope == kScopeLocal && game) {
      n->slot = SlotFor(t.id);
      n->eval = indexed ? EvalLocalIdx : EvalLocal;
      if (pure_index) n->num = indexed ? NumLocalIdx : NumLocal;
      // Only unindexed variables get a leaf shape.
      if (!indexed) n->leaf = kLeafLocal;
    } else if (n->scope == kScopeUnqualified && game) {
      n->eval = indexed ? EvalUnqualifiedIdx : EvalUnqualified;
      if (pure_index) n->num = indexed ? NumUnqualifiedIdx : NumUnqualified;
      if (!indexed) n->leaf = kLeafSelf;
    } else if (n->scope == kScopeGlobal && game && !indexed) {
      n->eval = EvalGlobal;
      n->num = NumGlobal;
    } else if (n->scope == kScopeUnqualified && !indexed && t.id >= g_argument0_id &&
               t.id < g_argument0_id + kMaxArguments) {
      n->slot = t.id - g_argument0_id;
      n->eval = EvalArgument;
      n->num = NumArgument;
      n->leaf = kLeafArg;
    } else if (n->scope == kScopeUnqualified && !indexed && t.id >= 0 && t.id < BuiltinVariableTable::Count() &&
               BuiltinVariableTable::Get(t.id).get) {
      n->getter = BuiltinVariableTable::Get(t.id).get;
      n->eval = EvalBuiltinSelf;
    }
    return n;
  }

  // The leaf shape of `variable OP constant` for a variable of shape `var`.
  template <int OP>
  static uint8_t LeafOf(uint8_t var) {
    if (var != kLeafLocal && var != kLeafArg && var != kLeafSelf) return kLeafNone;
    if constexpr (OP == kOpPlus) return uint8_t(var + kPlusK);
    if constexpr (OP == kOpMinus) return uint8_t(var + kMinusK);
    if constexpr (OP == kOpTimes) return uint8_t(var + kTimesK);
    if constexpr (IsComparisonOp(OP)) return uint8_t(var + kCmpK);
    return kLeafNone;
  }

  template <int OP>
  void SetBinary(XNode* n, bool constant_right) {
    n->eval = constant_right ? EvalBinK<OP> : EvalBin<OP>;
    if constexpr (IsComparisonOp(OP)) n->cond = constant_right ? CondCmpK<OP> : CondCmp<OP>;
    if (!n->a->num || !n->b->num) return;
    if (constant_right) {
      // The specialized routine is chosen by comparing the left operand's num with NumLocal and
      // NumArgument.
      n->num = n->a->num == NumLocal      ? NumLocalK<OP>
               : n->a->num == NumArgument ? NumArgK<OP>
                                          : NumBinK<OP>;
      n->leaf = LeafOf<OP>(n->a->leaf);
    } else if (n->a->num == NumLocal && n->b->num == NumLocal) {
      n->num = NumLocalLocal<OP>;
    } else {
      n->num = NumBin<OP>;
    }
    n->slow = n->eval;
    n->eval = EvalNum;
  }

  XNode* Expr(const RToken& t) {
    switch (t.kind) {
      case kTokConstant: {
        XNode* n = New(t);
        n->k = t.value;
        n->eval = EvalConst;
        if (t.value.IsReal()) {
          n->num = NumConst;
          n->leaf = kLeafConst;
        }
        return n;
      }
      case kTokCall: {
        XNode* n = New(t);
        for (const RToken& c : t.children) n->list.push_back(Expr(c));
        n->argc = int32_t(n->list.size());
        // Built-in functions below kScriptIdBase have their handler stored in the node; scripts
        // use the cached call; any other id goes through CallFunction.
        if (t.id >= 0 && t.id < kScriptIdBase) {
          n->handler = FunctionTable::Get(t.id).handler;
          n->eval = EvalCallBuiltin;
        } else if (t.id >= kScriptIdBase && t.id < kExtensionIdBase) {
          n->eval = EvalCallScript;
        } else {
          n->eval = EvalCallOther;
        }
        return n;
      }
      case kTokVariable:
      case kTokFixedVariable:
        return Variable(t);
      case kTokUnary: {
        XNode* n = New(t);
        n->op = t.id;
        n->a = Expr(t.children[0]);
        n->eval = EvalUnary;
        if (n->a->num) {
          n->num = NumUnary;
          n->slow = n->eval;
          n->eval = EvalNum;
        }
        return n;
      }
      case kTokBinary: {
        XNode* n = New(t);
        n->op = t.id;
        n->a = Expr(t.children[0]);
        n->b = Expr(t.children[1]);
        // A string constant on the right still takes EvalBinK, but it has no num, so the node gets
        // no num either.
        bool k = t.children[1].kind == kTokConstant;
        switch (t.id) {
          case kOpPlus: SetBinary<kOpPlus>(n, k); break;
          case kOpMinus: SetBinary<kOpMinus>(n, k); break;
          case kOpTimes: SetBinary<kOpTimes>(n, k); break;
          case kOpDivide: SetBinary<kOpDivide>(n, k); break;
          case kOpMod: SetBinary<kOpMod>(n, k); break;
          case kOpDiv: SetBinary<kOpDiv>(n, k); break;
          case kOpAnd: SetBinary<kOpAnd>(n, k); break;
          case kOpOr: SetBinary<kOpOr>(n, k); break;
          // = inside an expression is an equality test, as in `if a = 1`.
          case kOpAssign:
          case kOpEqual: SetBinary<kOpEqual>(n, k); break;
          case kOpNotEqual: SetBinary<kOpNotEqual>(n, k); break;
          case kOpLess: SetBinary<kOpLess>(n, k); break;
          case kOpLessEqual: SetBinary<kOpLessEqual>(n, k); break;
          case kOpGreater: SetBinary<kOpGreater>(n, k); break;
          case kOpGreaterEqual: SetBinary<kOpGreaterEqual>(n, k); break;
          default: SetBinary<0>(n, k); break;
        }
        return n;
      }
      default: {
        XNode* n = New(t);
        n->eval = EvalBad;
        return n;
      }
    }
  }

  template <int OP>
  static bool TrySetFor(XNode* n) {
    const XNode* cond = n->b;
    if (cond->num == NumLocalK<OP>) {
      n->exec = ExecForLocal<OP, true>;
      return true;
    }
    if ((cond->num == NumLocalLocal<OP> || cond->num == NumBin<OP>) && cond->a->leaf == kLeafLocal) {
      n->exec = ExecForLocal<OP, false>;
      return true;
    }
    return false;
  }

  // Requires the step to be `local += constant` or `local -= constant` on an unindexed local, with
  // a real constant, and the condition to compare that same slot. == conditions and other step
  // forms keep ExecFor.
  static void ChooseFastFor(XNode* n) {
    const XNode* step = n->c;
    if (step->kind != kTokAssign) return;
    // These are the only routines a `+=` or `-=` on a local can have; PlainSetter picks one of the
    // two ExecSetLocal forms when the right side has num.
    if (step->exec != ExecAssignLocal && step->exec != ExecSetLocal<kOpPlus> &&
        step->exec != ExecSetLocal<kOpMinus>) {
      return;
    }
    if (step->op != kOpAddAssign && step->op != kOpSubAssign) return;
    if (step->a->b || step->b->eval != EvalConst || !step->b->k.IsReal()) return;
    const XNode* cond = n->b;
    if (cond->kind != kTokBinary || !cond->b || cond->a->slot != step->a->slot) return;
    TrySetFor<kOpLess>(n) || TrySetFor<kOpLessEqual>(n) || TrySetFor<kOpGreater>(n) ||
        TrySetFor<kOpGreaterEqual>(n) || TrySetFor<kOpNotEqual>(n);
  }

  XNode* Stmt(const RToken& t, bool top = false) {
    // A nested block of one statement behaves exactly as that statement.
    if (!top && t.kind == kTokBlock && t.children.size() == 1) return Stmt(t.children[0]);
    XNode* n = New(t);
    switch (t.kind) {
      case kTokBlock:
        for (const RToken& c : t.children) n->list.push_back(Stmt(c));
        n->exec = ExecBlock;
        break;
      case kTokCall:
        n->a = Expr(t);
        n->exec = ExecCall;
        break;
      case kTokAssign: {
        n->op = t.id;
        n->op2 = CompoundOperator(t.id);
        n->a = Variable(t.children[0]);
        n->b = Expr(t.children[1]);
        // The target's evaluator, fixed in Variable, tells local, unqualified and generic targets
        // apart.
        EvalFn e = n->a->eval;
        if (e == EvalLocal || e == EvalLocalIdx) {
          n->exec = ExecAssignLocal;
        } else if (e == EvalUnqualified || e == EvalUnqualifiedIdx) {
          n->exec = ExecAssignUnqualified;
        } else {
          n->exec = ExecAssignGeneric;
        }
        // Other compound operators, such as %=, keep the routine chosen above.
        if ((e == EvalLocal || e == EvalUnqualified) && n->b->num) {
          bool local = e == EvalLocal;
          switch (n->op) {
            case kOpAssign: n->exec = PlainSetter<0>(local); break;
            case kOpAddAssign: n->exec = PlainSetter<kOpPlus>(local); break;
            case kOpSubAssign: n->exec = PlainSetter<kOpMinus>(local); break;
            case kOpMulAssign: n->exec = PlainSetter<kOpTimes>(local); break;
            case kOpDivAssign: n->exec = PlainSetter<kOpDivide>(local); break;
            default: break;
          }
        }
        break;
      }
      case kTokIf:
        n->a = Expr(t.children[0]);
        n->b = Stmt(t.children[1]);
        if (t.children.size() > 2) n->c = Stmt(t.children[2]);
        n->exec = IfRoutine(n->a);
        break;
      case kTokWhile:
        n->a = Expr(t.children[0]);
        n->b = Stmt(t.children[1]);
        n->exec = ExecWhile;
        break;
      case kTokDo:
        n->a = Stmt(t.children[0]);
        n->b = Expr(t.children[1]);
        n->exec = ExecDo;
        break;
      case kTokFor:
        n->a = Stmt(t.children[0]);
        n->b = Expr(t.children[1]);
        n->c = Stmt(t.children[2]);
        n->d = Stmt(t.children[3]);
        n->exec = ExecFor;
        ChooseFastFor(n);
        break;
      case kTokRepeat:
        n->a = Expr(t.children[0]);
        n->b = Stmt(t.children[1]);
        n->exec = ExecRepeat;
        break;
      case kTokWith:
        n->a = Expr(t.children[0]);
        n->b = Stmt(t.children[1]);
        n->exec = ExecWith;
        break;
      case kTokSwitch:
        n->a = Expr(t.children[0]);
        for (size_t i = 1; i < t.children.size(); ++i) n->list.push_back(Stmt(t.children[i]));
        n->exec = ExecSwitch;
        break;
      case kTokCase:
        n->a = Expr(t.children[0]);
        n->exec = ExecCaseOutside;
        break;
      case kTokDefault:
        n->exec = ExecDefaultOutside;
        break;
      case kTokExit:
        n->exec = ExecExit;
        break;
      case kTokBreak:
        n->exec = ExecBreak;
        break;
      case kTokContinue:
        n->exec = ExecContinue;
        break;
      case kTokReturn:
        n->a = Expr(t.children[0]);
        n->exec = n->a->num ? ExecReturnNum : ExecReturn;
        break;
      case kTokVar:
        // `var` does nothing at run time; the slots come from SlotFor when the names are used.
        n->exec = ExecNothing;
        break;
      case kTokGlobalvar:
        // The children only carry the declared ids, so plain nodes suffice.
        for (const RToken& c : t.children) n->list.push_back(New(c));
        n->exec = ExecGlobalvar;
        break;
      default:
        n->exec = ExecBadStatement;
        break;
    }
    return n;
  }

 private:
  XProgram& p_;
};

// Guards one nesting level of execution against runaway recursion.
struct DepthGuard {
  // The outermost run records the stack base and computes the budget if none is set. Deeper runs
  // are refused past kMaxCallDepth levels or past the stack budget. A refused guard does not count
  // itself, so its destructor leaves g_depth alone.
  bool ok = true;
  DepthGuard() {
    char marker;
    if (g_depth == 0) {
      g_stack_base = &marker;
      if (g_stack_budget == 0) g_stack_budget = DefaultStackBudget();
    } else if (g_depth >= kMaxCallDepth) {
      RecordErrorText("Recursion too deep: more than 10000 nested calls.");
      ok = false;
      return;
    } else if (size_t(g_stack_base - &marker) > g_stack_budget) {
      RecordErrorText("Recursion too deep: out of stack space.");
      ok = false;
      return;
    }
    ++g_depth;
  }
  ~DepthGuard() {
    if (ok) --g_depth;
  }
};

}  // namespace

// ---- public ----

ScriptSettings& GetScriptSettings() { return g_settings; }
InstanceWorld* GetInstanceWorld() { return g_world; }
void SetInstanceWorld(InstanceWorld* world) { g_world = world; }
void SetExecutionStackBudget(size_t bytes) { g_stack_budget = bytes; }

void SetArgumentVariableBase(int32_t argument0_id) { g_argument0_id = argument0_id; }

// A null instance reads nothing.
bool ReadInstanceVariable(CInstanceBase* inst, int32_t id, int64_t index, RValue& out) {
  return inst && ReadInstance(inst, id, index, out);
}

bool WriteInstanceVariable(CInstanceBase* inst, int32_t id, int64_t index, const RValue& value) {
  return inst && WriteInstance(inst, id, index, value);
}

// The empty program and constant code get a null root; an expression's root is an expression node.
std::unique_ptr<XProgram> BuildProgram(const CCode& code) {
  auto p = std::make_unique<XProgram>();
  Builder b(*p);
  const RToken& root = code.root();
  switch (code.kind()) {
    case CodeKind::kProgram:
      if (root.kind == kTokEmptyProgram) {
        p->root = nullptr;
      } else {
        p->root = b.Stmt(root, true);
      }
      break;
    case CodeKind::kExpression:
      p->root = b.Expr(root);
      break;
    case CodeKind::kConstant:
      p->root = nullptr;
      break;
  }
  return p;
}

namespace {

// Run without the checks, for callers that know the code is compiled and both
// instances exist.
bool RunCompiled(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result) {
  // The guard comes before any work. Constant code returns its value without nodes. The local
  // slots are acquired for this run and released on every path, allocation failure included.
  ClearErrorState();
  DepthGuard guard;
  if (!guard.ok) return false;
  const XProgram* prog = code->program();
  if (code->kind() == CodeKind::kConstant) {
    result = code->constant_value();
    return true;
  }
  const XNode* root = prog->root;
  if (!root) return true;  // the empty program
  Exec x;
  x.self = self;
  x.other = other;
  x.prog = prog;
  x.code = code;
  x.result = &result;
  LocalPool& pool = Pool();
  const size_t nslots = size_t(prog->nslots);
  x.locals = pool.Acquire(nslots);
  bool ok;
  try {
    if (code->kind() == CodeKind::kExpression) {
      RValue v;
      ok = root->eval(root, x, v);
      if (ok) result = std::move(v);
    } else if (root->kind != kTokBlock) {
      RecordError(code, root->pos, "This is not a program.");
      ok = false;
    } else {
      ok = RunBlock(root, x) != kError;  // what root->exec does, without the call
    }
  } catch (const std::bad_alloc&) {
    RecordError(code, root->pos, kOutOfMemory);
    ok = false;
  }
  // Nested runs have released their slots by now, which keeps the stack order that Release needs.
  pool.Release(x.locals, nslots);
  return ok;
}

}  // namespace

// Checks the code and both instances before running; these failures record internal error text.
bool Run(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result) {
  ClearErrorState();
  if (!code || !code->compiled()) {
    RecordErrorText("Internal Error: Executing non-compiled code.");
    return false;
  }
  if (!self || !other) {
    RecordErrorText("Internal Error: Executing code for nil instance.");
    return false;
  }
  return RunCompiled(self, other, code, result);
}

// The error text is taken and the recorded state cleared before it is reported.
bool RunAndReport(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result) {
  if (Run(self, other, code, result)) return true;
  std::string text = RecordedErrorText();
  ClearErrorState();
  ReportRuntimeError(text, false);
  return false;
}

// On failure the caller's result becomes the string "ERROR".
bool Evaluate(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result) {
  if (Run(self, other, code, result)) return true;
  result.SetString("ERROR");
  return false;
}

// A script index with no code gives false without recording an error.
bool CallScriptById(int32_t index, CInstanceBase* self, CInstanceBase* other, int32_t argc,
                    RValue* args, RValue& result) {
  return CallScript(index, self, other, argc, args, result);
}

}  // namespace kv
