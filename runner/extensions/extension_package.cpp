#include "extensions/extension_package.h"

#include <algorithm>

#include "base/random.h"
#include "base/stream.h"

namespace kv {
namespace {

constexpr int32_t kVersion = 700;

// A count of records that each take at least their 4-byte version. A negative count
// means none; one that cannot fit in what is left is damaged data, refused before
// anything is allocated for it.
size_t CheckedCount(CStream& s, int32_t count) {
  if (count <= 0) return 0;
  if (size_t(count) > s.Remaining() / 4) throw ReadError("count larger than the data");
  return size_t(count);
}

// Leading and trailing spaces and control characters go.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

}  // namespace

void CExtensionFunction::Read(CStream& s) {
  *this = CExtensionFunction{};
  if (s.ReadInteger() != kVersion) return;
  name = s.ReadString();
  external_name = s.ReadString();
  calling_convention = s.ReadInteger();
  id = s.ReadInteger();
  argument_count = s.ReadInteger();
  for (int32_t& k : argument_kinds) k = s.ReadInteger();
  result_kind = s.ReadInteger();
  if (result_kind < 1 || result_kind > 2) result_kind = 2;
}

void CExtensionConstant::Read(CStream& s) {
  *this = CExtensionConstant{};
  if (s.ReadInteger() != kVersion) return;
  name = s.ReadString();
  value = s.ReadString();
}

void CExtensionFile::Read(CStream& s) {
  *this = CExtensionFile{};
  if (s.ReadInteger() != kVersion) return;
  file_name = s.ReadString();
  kind = s.ReadInteger();
  init_function = s.ReadString();
  final_function = s.ReadString();
  functions.resize(CheckedCount(s, s.ReadInteger()));
  for (CExtensionFunction& f : functions) f.Read(s);
  constants.resize(CheckedCount(s, s.ReadInteger()));
  for (CExtensionConstant& c : constants) c.Read(s);
}

CExtensionPackage::CExtensionPackage()
    : folder("temp" + std::to_string(Random().NextInt(999))) {}

bool CExtensionPackage::Read(CStream& s, ExtractionAllowance* allowance) {
  name.clear();
  files.clear();
  if (s.ReadInteger() != kVersion) return false;
  name = s.ReadString();
  folder = s.ReadString();
  files.resize(CheckedCount(s, s.ReadInteger()));
  for (CExtensionFile& f : files) f.Read(s);

  for (CExtensionFile& f : files) {
    for (CExtensionFunction& fn : f.functions) {
      fn.name = Trim(fn.name);
      fn.external_name = Trim(fn.external_name);
      if (fn.external_name.empty()) fn.external_name = fn.name;
      // Native calls with five or more arguments take reals only.
      if (fn.argument_count >= 5) fn.argument_kinds.fill(2);
    }
  }

  // The contents: a seed, then from offset 5 on everything is seed-encoded (the byte
  // right after the seed is stored as it is), then one compressed block per file that
  // carries contents, in file order.
  auto raw = s.ReadBlock();
  int32_t seed = raw->ReadInteger();
  SeedDecode(*raw, seed, 5, 0);
  raw->SetPosition(4);
  for (CExtensionFile& f : files) {
    if (!f.CarriesContents()) continue;
    // A package's file is held in memory until it is prepared: no larger than any other
    // block, and within what the game may extract in all.
    const size_t limit = allowance ? std::min(allowance->Left(), kMaxBlockBytes) : kMaxBlockBytes;
    f.contents = std::move(raw->ReadCompressedBlock(limit)->Bytes());
    if (allowance) allowance->Take(f.contents.size());
  }
  return true;
}

ExtensionSectionResult ReadExtensionSection(CStream& payload,
                                            std::vector<std::unique_ptr<CExtensionPackage>>& out,
                                            ExtractionAllowance* allowance) {
  out.clear();
  if (payload.ReadInteger() != kVersion) return ExtensionSectionResult::BadSectionVersion;
  size_t count = CheckedCount(payload, payload.ReadInteger());
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto pkg = std::make_unique<CExtensionPackage>();
    if (!pkg->Read(payload, allowance)) return ExtensionSectionResult::BadPackage;
    out.push_back(std::move(pkg));
  }
  return ExtensionSectionResult::Ok;
}

}  // namespace kv
