// RValue: the one value type of game code, a real (64-bit double) or an 8-bit string.
// Strings live in shared, reference-counted storage: copying a value never copies text,
// and a value that holds the only reference to its text can grow it in place (this is
// what makes repeated appends to one variable cheap). A real value owns nothing, so
// real-valued evaluation never touches the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

namespace detail {
struct StrRep {
  uint32_t refs;
  uint32_t size;
  uint32_t cap;
  char data[1];  // size + 1 bytes used (zero-terminated), cap + 1 allocated
};
StrRep* NewStr(const char* p, size_t n, size_t cap);
void FreeStr(StrRep* r);
extern StrRep g_empty_str;  // shared empty text; never freed
}  // namespace detail

class RValue {
 public:
  enum : int32_t { kReal = 0, kString = 1 };

  RValue() = default;
  explicit RValue(double r) : real_(r) {}
  explicit RValue(std::string_view s) { AssignText(s); }
  explicit RValue(const char* s) { AssignText(std::string_view(s)); }
  RValue(const RValue& o) : real_(o.real_), str_(o.str_) {
    if (str_) ++str_->refs;
  }
  RValue(RValue&& o) noexcept : real_(o.real_), str_(o.str_) { o.str_ = nullptr; }
  RValue& operator=(const RValue& o) {
    if (this == &o) return *this;
    if (o.str_) ++o.str_->refs;
    Drop();
    real_ = o.real_;
    str_ = o.str_;
    return *this;
  }
  RValue& operator=(RValue&& o) noexcept {
    if (this != &o) {
      Drop();
      real_ = o.real_;
      str_ = o.str_;
      o.str_ = nullptr;
    }
    return *this;
  }
  ~RValue() { Drop(); }

  int32_t Kind() const { return str_ ? kString : kReal; }
  bool IsReal() const { return str_ == nullptr; }
  bool IsString() const { return str_ != nullptr; }

  // The number; 0 for a string value.
  double Real() const { return real_; }
  // The text; empty for a real value.
  std::string_view Str() const {
    return str_ ? std::string_view(str_->data, str_->size) : std::string_view();
  }
  std::string String() const { return std::string(Str()); }
  const char* CStr() const { return str_ ? str_->data : ""; }
  size_t Length() const { return str_ ? str_->size : 0; }

  void SetReal(double r) {
    Drop();
    real_ = r;
  }
  void SetString(std::string_view s) {
    Drop();
    AssignText(s);
  }
  // A fresh value: the real 0.
  void Clear() { SetReal(0.0); }

  // Appends to a string value, in place when this value holds the only reference.
  void Append(std::string_view s);
  // Makes this a string of n bytes (uninitialised) and returns its buffer for filling.
  char* MakeString(size_t n);

  // Truth of a real: 0.5 or more.
  bool Truth() const { return real_ >= 0.5; }

 private:
  void Drop() {
    if (str_) {
      if (--str_->refs == 0) detail::FreeStr(str_);
      str_ = nullptr;
    }
  }
  void AssignText(std::string_view s);

  double real_ = 0.0;
  detail::StrRep* str_ = nullptr;
};

int64_t RoundHalfEvenSlow(double x);

// Rounds to the nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2),
// saturating beyond the 64-bit range; NaN gives 0.
inline int64_t RoundHalfEven(double x) {
  if (x > -2251799813685248.0 && x < 2251799813685248.0) {
    // Adding and removing 1.5 * 2^52 rounds in the default ties-to-even mode.
    constexpr double kBig = 6755399441055744.0;
    double t = (x + kBig) - kBig;
    return int64_t(t);
  }
  return RoundHalfEvenSlow(x);
}

// Text of a real as the conversion to string gives it: whole numbers as digits, others
// with two decimals ("0.50", "-2.50", "0.33"); "ERROR" beyond the 64-bit range.
std::string RealToString(double x);

// The longest string a value may hold; operations that would exceed it fail.
inline constexpr size_t kMaxStringLength = size_t(1) << 30;

}  // namespace kv
