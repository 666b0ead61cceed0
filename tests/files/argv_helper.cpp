// A tiny program for the tests: writes the arguments it received to the file named by
// KV_ARGV_OUT (each as its length, ":", the bytes and a line feed), after an optional
// pause of KV_ARGV_SLEEP_MS milliseconds, and exits with KV_ARGV_EXIT (default 0).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (const char* ms = std::getenv("KV_ARGV_SLEEP_MS")) ::usleep(useconds_t(std::atoi(ms)) * 1000);
  const char* out = std::getenv("KV_ARGV_OUT");
  if (!out) return 2;
  std::string tmp = std::string(out) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%zu:%s\n", std::strlen(argv[i]), argv[i]);
  std::fclose(f);
  std::rename(tmp.c_str(), out);  // appears whole
  const char* code = std::getenv("KV_ARGV_EXIT");
  return code ? std::atoi(code) : 0;
}
