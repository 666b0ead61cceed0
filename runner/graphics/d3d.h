// 3D drawing: 3D mode, cameras, the world transform and its stack, lights, primitives with
// normals, the shapes (block, cylinder, cone, ellipsoid, wall, floor) and models that
// record such drawing and are saved to and loaded from a text file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// One record of a model: a kind (0 begin, 1 end, 2..9 vertices, 10..15 shapes) and its ten
// values, unused ones 0.
struct ModelRecord {
  int32_t kind = 0;
  double e[10] = {};
};

namespace d3d {

// The model file: "100", the record count, one line per record; lines end in CR LF.
std::string ModelFileText(const std::vector<ModelRecord>& records);
// Reads a model file's text into records. False when it is not a model file or a number
// is missing; the records read before the fault are kept.
bool ParseModelFile(const std::string& text, std::vector<ModelRecord>* records);

}  // namespace d3d

void RegisterD3DFunctions();

}  // namespace kv
