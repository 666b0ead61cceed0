// Scripts: named program texts that game code calls like functions.
#pragma once

#include <string>

namespace kv {

class CStream;

class CScript {
 public:
  std::string source_text;

  // The script record, after the entry's name. False on a wrong record version; damaged
  // data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
