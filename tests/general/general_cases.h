// Tables of small code texts and what they must print and report.
#pragma once

#include <string>
#include <vector>

namespace kv::test {

struct Case {
  std::string code;      // a program
  std::string output;    // show_debug_message lines, without the last line break
  std::string errors{};  // reported messages, without the last line break ("" none)
  bool one_line = false;  // the output is exactly one line (possibly empty)
};

// A case that prints one expression.
Case Show(const std::string& expression, const std::string& output, const std::string& errors = "");

// Runs every case from a fresh state and compares; failures name the code.
void CheckCases(const std::vector<Case>& cases);

}  // namespace kv::test
