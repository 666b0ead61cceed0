// The file functions as game code calls them in loops: a byte at a time from binary
// files, a line at a time from text files, and INI reads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/file_functions.h"
#include "script/function_table.h"

namespace {

using kv::RValue;

// Each benchmark runs in a new temporary directory made current, so its relative file names land
// there; the destructor resets the file functions, leaves the directory and removes it with
// everything in it.
struct Folder {
  Folder() {
    char buf[] = "/tmp/kvbench-files-XXXXXX";
    dir = ::mkdtemp(buf);
    // Aborts rather than run with files landing in some other directory.
    if (::chdir(dir.c_str()) != 0) std::abort();
    kv::RegisterFileFunctions();
  }
  ~Folder() {
    kv::ResetFileFunctions();
    // Leaves the folder before removing it; a failure here is not acted on.
    if (::chdir("/") != 0) {
    }
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

const kv::BuiltinFunction& Fn(const char* name) {
  return kv::FunctionTable::Get(kv::FunctionTable::Find(name));
}

RValue Call(const kv::BuiltinFunction& f, RValue* args, int n) {
  RValue r;
  f.handler(nullptr, nullptr, n, r, args);
  return r;
}

void BinWriteByte(benchmark::State& state) {
  Folder folder;
  const auto& open = Fn("file_bin_open");
  const auto& write = Fn("file_bin_write_byte");
  // Opened with mode 1.0, where the read benchmark uses 0.0 for the same name.
  RValue a[2] = {RValue("b.dat"), RValue(1.0)};
  RValue id = Call(open, a, 2);
  RValue w[2] = {id, RValue(65.0)};
  // Each iteration adds one byte to the same open file.
  for (auto _ : state) Call(write, w, 2);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BinWriteByte);

void BinReadByte(benchmark::State& state) {
  Folder folder;
  std::ofstream("b.dat", std::ios::binary) << std::string(1 << 20, 'x');
  const auto& open = Fn("file_bin_open");
  const auto& read = Fn("file_bin_read_byte");
  const auto& seek = Fn("file_bin_seek");
  RValue a[2] = {RValue("b.dat"), RValue(0.0)};
  RValue id = Call(open, a, 2);
  RValue r[2] = {id, RValue(0.0)};
  int64_t n = 0;
  for (auto _ : state) {
    // About every 1 << 20 reads, the file's length, the position is sought back to offset 0
    // (r[1]), so reads keep finding data.
    if (++n == (1 << 20)) {
      Call(seek, r, 2);
      n = 0;
    }
    // Only the id is passed; r[1] serves the seek alone.
    benchmark::DoNotOptimize(Call(read, r, 1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BinReadByte);

void TextReadLine(benchmark::State& state) {
  Folder folder;
  {
    std::ofstream f("t.txt", std::ios::binary);
    // Written in binary so each line keeps its "\r\n" ending for the reader.
    for (int i = 0; i < 200000; ++i) f << "line number " << i << " 12.5\r\n";
  }
  const auto& open = Fn("file_text_open_read");
  const auto& close = Fn("file_text_close");
  const auto& read = Fn("file_text_read_string");
  const auto& readln = Fn("file_text_readln");
  const auto& eof = Fn("file_text_eof");
  RValue name("t.txt");
  RValue id = Call(open, &name, 1);
  for (auto _ : state) {
    // At end of file the file is closed and reopened, so iterations can go past 200000 lines.
    if (Call(eof, &id, 1).Real() != 0) {
      Call(close, &id, 1);
      id = Call(open, &name, 1);
    }
    benchmark::DoNotOptimize(Call(read, &id, 1));
    // One iteration reads a line's text and then moves to the next line.
    Call(readln, &id, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextReadLine);

void IniRead(benchmark::State& state) {
  Folder folder;
  {
    std::ofstream f("b.ini", std::ios::binary);
    for (int s = 0; s < 10; ++s) {
      f << "[section" << s << "]\r\n";
      for (int k = 0; k < 50; ++k) f << "key" << k << "=" << k << "\r\n";
    }
  }
  const auto& open = Fn("ini_open");
  const auto& read = Fn("ini_read_real");
  RValue name("b.ini");
  // Opened once; every timed read looks up key25 of section5 among 500 keys, with 0 as the
  // default.
  Call(open, &name, 1);
  RValue args[3] = {RValue("section5"), RValue("key25"), RValue(0.0)};
  for (auto _ : state) benchmark::DoNotOptimize(Call(read, args, 3));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(IniRead);

}  // namespace

BENCHMARK_MAIN();
