// Splitting work over the machine's cores with plain threads, for the few large jobs that
// are worth it (loading a game). Where no thread can be started, the calling thread does
// all the work: the result is the same, only slower.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace kv {

// Runs body(0) ... body(count - 1), each index once, on this thread and helpers (one per
// further core). The body must not throw.
template <class Body>
void ParallelFor(size_t count, Body body) {
  const size_t helpers =
      std::min<size_t>(count > 1 ? count - 1 : 0, std::max(1u, std::thread::hardware_concurrency()) - 1);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
  };
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: fewer hands do the same work
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

// Runs body(half, n - half) on a helper thread and body(0, half) here, half being n / 2,
// when n is at least `worth_a_thread` and a second core exists; otherwise body(0, n).
// The body must not throw.
template <class Body>
void ParallelHalves(size_t n, size_t worth_a_thread, Body body) {
  if (n < worth_a_thread || std::thread::hardware_concurrency() < 2) {
    body(size_t(0), n);
    return;
  }
  const size_t half = n / 2;
  std::thread upper;
  try {
    upper = std::thread([&] { body(half, n - half); });
  } catch (const std::system_error&) {
    body(size_t(0), n);
    return;
  }
  body(size_t(0), half);
  upper.join();
}

}  // namespace kv
