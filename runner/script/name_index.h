// Names to ids for the tables the script language fills at start (built-in functions,
// constants, built-in and game variables). The names are copied once into blocks that
// never move, and found through one open-addressed array of hashes and ids: filling a
// table of a thousand names takes a handful of allocations instead of two per name, and
// looking one up takes none. The tables of built-ins keep each name in their entries and
// index them with NameIndex; NameTable is a table of names alone (the game's variables).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kv {

// Keeps copies of names for as long as it lives; the views it hands out stay valid.
class NameStore {
 public:
  std::string_view Keep(std::string_view s) {
    if (s.empty()) return {};
    if (cap_ - used_ < s.size()) {
      cap_ = s.size() > kBlock ? s.size() : kBlock;
      // Not zeroed: only the part names fill is ever written, so the rest of a block
      // never costs a page.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(cap_));
      used_ = 0;
    }
    char* p = blocks_.back().get() + used_;
    std::memcpy(p, s.data(), s.size());
    used_ += s.size();
    return std::string_view(p, s.size());
  }

 private:
  static constexpr size_t kBlock = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t cap_ = 0;
};

// Ids by name. The names live with the table's entries: the index keeps each name's hash
// and id and asks `name_of(id)` for the name when hashes agree.
class NameIndex {
 public:
  static uint32_t Hash(std::string_view s) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
  }

  // The id stored for `name`, or -1.
  template <class NameOf>
  int32_t Find(std::string_view name, const NameOf& name_of) const {
    if (slots_.empty()) return -1;
    const uint32_t h = Hash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.id < 0) return -1;
      if (s.hash == h && name_of(s.id) == name) return s.id;
    }
  }

  // Stores `id` for `name`. When the name is there already, `replace` decides whether
  // the new id takes its place or the old one stays.
  template <class NameOf>
  void Put(std::string_view name, int32_t id, bool replace, const NameOf& name_of) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    const uint32_t h = Hash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id < 0) {
        s = Slot{h, id};
        ++count_;
        return;
      }
      if (s.hash == h && name_of(s.id) == name) {
        if (replace) s.id = id;
        return;
      }
    }
  }

  // Room for `n` names without growing.
  void Reserve(size_t n) {
    size_t size = slots_.empty() ? 64 : slots_.size();
    while (n * 4 > size * 3) size *= 2;
    if (size > slots_.size()) Rehash(size);
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    int32_t id = -1;  // -1: empty
  };

  void Grow() { Rehash(slots_.empty() ? 64 : slots_.size() * 2); }

  void Rehash(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot());
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id < 0) continue;
      size_t i = s.hash & mask;
      while (slots_[i].id >= 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// The names of a table whose entries are numbered from 0 in the order added: each entry's
// name kept, and the entries found by name.
class NameTable {
 public:
  void Reserve(size_t n) {
    names_.reserve(n);
    index_.Reserve(n);
  }
  // Adds the next entry and returns its kept name. A name added before stays the one
  // found, unless `newest_wins`.
  std::string_view Add(std::string_view name, bool newest_wins) {
    names_.push_back(store_.Keep(name));
    index_.Put(names_.back(), int32_t(names_.size() - 1), newest_wins, NameOf{&names_});
    return names_.back();
  }
  // The entry found for `name`, or -1.
  int32_t Find(std::string_view name) const { return index_.Find(name, NameOf{&names_}); }
  std::string_view Name(int32_t i) const { return names_[size_t(i)]; }
  int32_t Count() const { return int32_t(names_.size()); }

 private:
  struct NameOf {
    const std::vector<std::string_view>* names;
    std::string_view operator()(int32_t i) const { return (*names)[size_t(i)]; }
  };
  NameStore store_;
  NameIndex index_;
  std::vector<std::string_view> names_;
};

}  // namespace kv
