// Extension packages: files, functions and constants that a game adds to its script
// language, as read from the first section of the game data. Each package keeps the
// decoded contents of its files until they are extracted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/extraction.h"

namespace kv {

class CStream;

class CExtensionFunction {
 public:
  static constexpr int kArgumentKinds = 17;

  std::string name;           // the name scripts use (trimmed when read)
  std::string external_name;  // exported or #define name (trimmed; empty takes the name)
  int32_t calling_convention = 0;  // 12 the C convention, anything else stdcall
  int32_t id = 0;                  // unique over all packages
  int32_t argument_count = -1;
  std::array<int32_t, kArgumentKinds> argument_kinds;  // 1 string, 2 real
  int32_t result_kind = 2;                             // 1 string, 2 real
  std::string code;  // for script files: the text of its #define section

  CExtensionFunction() { argument_kinds.fill(2); }

  // A record of another version stays empty and nothing after its version is read.
  void Read(CStream& s);
};

class CExtensionConstant {
 public:
  std::string name;
  std::string value;  // text of a constant expression

  // A record of another version stays empty and nothing after its version is read.
  void Read(CStream& s);
};

enum ExtensionFileKind : int32_t {
  kExtensionLibrary = 1,  // shared library whose exports become functions
  kExtensionScript = 2,   // script file whose #define sections become functions
  kExtensionNoData = 3,   // a file without stored data
  kExtensionPlain = 4,    // a file that is only extracted
};

class CExtensionFile {
 public:
  std::string file_name;
  int32_t kind = 0;
  std::string init_function;   // may be empty
  std::string final_function;  // may be empty
  std::vector<CExtensionFunction> functions;
  std::vector<CExtensionConstant> constants;
  std::vector<uint8_t> contents;  // the decoded file bytes (none for kind 3)

  // Only files of kinds 1, 2 and 4 carry contents in the package data.
  bool CarriesContents() const {
    return kind == kExtensionLibrary || kind == kExtensionScript || kind == kExtensionPlain;
  }

  // A record of another version stays empty and nothing after its version is read.
  void Read(CStream& s);
};

class CExtensionPackage {
 public:
  std::string name;
  std::string folder;  // name of its extraction folder
  std::vector<CExtensionFile> files;

  // The folder starts as "temp" and a random number from 0 to 998.
  CExtensionPackage();

  // One package record with the contents of its files. False when the record's version
  // is wrong; damaged data throws ReadError.
  // Each file's contents take from *allowance (when given), else from the plain block limit.
  bool Read(CStream& s, ExtractionAllowance* allowance = nullptr);
};

enum class ExtensionSectionResult { Ok, BadSectionVersion, BadPackage };

// Reads the whole extension section from the payload into `out` (emptied first), in
// file order. BadPackage asks the caller to show "Error in loading extension packages.".
// Damaged data throws ReadError.
ExtensionSectionResult ReadExtensionSection(CStream& payload,
                                            std::vector<std::unique_ptr<CExtensionPackage>>& out,
                                            ExtractionAllowance* allowance = nullptr);

}  // namespace kv
