// The data structure functions of game code (stacks, queues, lists, maps, priority
// queues, grids and ds_set_precision).
#pragma once

namespace kv {

// Adds every `ds_` function to the function table (once, at program start).
void RegisterDataStructureFunctions();

// Frees every data structure and sets the precision back to its start value. Structures
// live until game code frees them or the program ends (a game restart keeps them), so
// this serves the program's end and tests.
void DestroyAllDataStructures();

}  // namespace kv
