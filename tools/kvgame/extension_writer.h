// Writer of the extension section: the packages one after the other, each with its
// seed-encoded file contents.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/stream.h"

namespace kv {
class CExtensionPackage;
}

namespace kvgame {

// Version, count and every package record. Each package's contents are encoded with a
// seed derived from `seed` and the package's place.
void WriteExtensionSection(kv::CStream& s,
                           const std::vector<std::unique_ptr<kv::CExtensionPackage>>& packages,
                           int32_t seed = 0);

}  // namespace kvgame
