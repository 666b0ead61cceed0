/*
 * Serialises extension packages: each package record nests file, function and constant records,
 * each led by 700, and ends with one uncompressed block holding the seed and the seed-encoded,
 * compressed contents of the files that carry any. WriteExtensionSection counts the set packages
 * first, since the count precedes them, and gives each package its own seed.
 */
#include "extension_writer.h"

#include "encode.h"
#include "extensions/extension_package.h"
#include "records.h"

namespace kvgame {

void WriteExtensionPackage(kv::CStream& s, const kv::CExtensionPackage& r, int32_t seed) {
  s.WriteInteger(700);
  s.WriteString(r.name);
  s.WriteString(r.folder);
  s.WriteInteger(int32_t(r.files.size()));
  for (const kv::CExtensionFile& f : r.files) {
    s.WriteInteger(700);
    s.WriteString(f.file_name);
    s.WriteInteger(f.kind);
    s.WriteString(f.init_function);
    s.WriteString(f.final_function);
    s.WriteInteger(int32_t(f.functions.size()));
    for (const kv::CExtensionFunction& fn : f.functions) {
      s.WriteInteger(700);
      s.WriteString(fn.name);
      s.WriteString(fn.external_name);
      s.WriteInteger(fn.calling_convention);
      s.WriteInteger(fn.id);
      s.WriteInteger(fn.argument_count);
      // Every element of argument_kinds is written, whatever argument_count says.
      for (int32_t k : fn.argument_kinds) s.WriteInteger(k);
      s.WriteInteger(fn.result_kind);
    }
    s.WriteInteger(int32_t(f.constants.size()));
    for (const kv::CExtensionConstant& c : f.constants) {
      s.WriteInteger(700);
      s.WriteString(c.name);
      s.WriteString(c.value);
    }
  }

  // The seed, then the contents of every file that carries them; the reader decodes
  // from offset 5 on, so the byte right after the seed stays as it is.
  kv::CStream raw;
  raw.WriteInteger(seed);
  for (const kv::CExtensionFile& f : r.files)
    if (f.CarriesContents()) WriteCompressedBlock(raw, f.contents);
  // A count of 0 encodes through to the end of raw.
  SeedEncode(raw, seed, 5, 0);
  WriteBlock(s, raw.Bytes());
}

void WriteExtensionSection(kv::CStream& s,
                           const std::vector<std::unique_ptr<kv::CExtensionPackage>>& packages,
                           int32_t seed) {
  int32_t count = 0;
  // Null packages are skipped here and in the writing loop below, so the count matches the records
  // written.
  for (const auto& p : packages)
    if (p) ++count;
  s.WriteInteger(700);
  s.WriteInteger(count);
  int32_t i = 0;
  for (const auto& p : packages)
    if (p) WriteExtensionPackage(s, *p, int32_t(uint32_t(seed) + 7919u * uint32_t(i++)));
}

}  // namespace kvgame
