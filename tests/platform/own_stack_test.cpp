#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "platform/own_stack.h"

namespace {

// Each level keeps 4 KB of its own on the stack, so that the depth asked for needs far
// more stack than the process starts with.
[[gnu::noinline]] uint64_t Dig(int depth) {
  volatile unsigned char room[4096];
  std::memset(const_cast<unsigned char*>(room), depth & 0xFF, sizeof room);
  if (depth == 0) return room[7];
  return Dig(depth - 1) + room[4095];
}

struct Job {
  int depth = 0;
  uint64_t sum = 0;
  int runs = 0;
};

void RunJob(void* p) {
  Job* job = static_cast<Job*>(p);
  job->sum = Dig(job->depth);
  ++job->runs;
}

// A call that needs 80 MB of stack completes on a stack of its own, and the caller goes on
// afterwards; the same works a second time (nothing of the first stack is left in use).
TEST(OwnStack, DeepWorkRunsOnItsOwnStackAndReturns) {
  rlimit limit{};
  getrlimit(RLIMIT_STACK, &limit);
  const int depth = 20000;  // 20,000 levels of 4 KB: 80 MB
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= rlim_t(80) << 20) {
    GTEST_SKIP() << "the process's own stack would fit the work: the test would show nothing";
  }
  uint64_t expected = 0;
  for (int d = 1; d <= depth; ++d) expected += uint64_t(d & 0xFF);
  for (int round = 0; round < 2; ++round) {
    Job job;
    job.depth = depth;
    ASSERT_TRUE(kv::platform::RunOnOwnStack(size_t(128) << 20, RunJob, &job));
    EXPECT_EQ(job.runs, 1);
    EXPECT_EQ(job.sum, expected);
  }
}

}  // namespace
