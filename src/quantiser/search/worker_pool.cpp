#include "quantiser/search/worker_pool.h"

#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>

#include <climits>
#include <cmath>
#endif

namespace tessaline {
namespace {

// WebAssembly built without threads has std::thread, but no thread starts.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool THREADS_POSSIBLE = false;
#else
constexpr bool THREADS_POSSIBLE = true;
#endif

}  // namespace

// On WebAssembly the standard library's std::atomic::wait polls with ever
// longer sleeps (up to half the time waited so far), so a thread woke long
// after its notify: there the wait is on the word itself (memory.atomic.wait32).
void wait_while(const std::atomic<std::uint32_t>& word, std::uint32_t value) {
#if defined(__EMSCRIPTEN_PTHREADS__)
  static_assert(sizeof(word) == sizeof(std::uint32_t) &&
                std::atomic<std::uint32_t>::is_always_lock_free);
  while (word.load(std::memory_order_acquire) == value)
    emscripten_futex_wait(const_cast<std::atomic<std::uint32_t>*>(&word), value, INFINITY);
#else
  word.wait(value, std::memory_order_acquire);
#endif
}

void wake_all(std::atomic<std::uint32_t>& word) {
#if defined(__EMSCRIPTEN_PTHREADS__)
  emscripten_futex_wake(&word, INT_MAX);
#else
  word.notify_all();
#endif
}

namespace {

// Waits for each run and does its task, until the pool stops.
void serve(WorkerPool& pool, unsigned worker) {
  std::uint32_t seen = 0;
  while (true) {
    wait_while(pool.generation, seen);
    seen = pool.generation.load(std::memory_order_acquire);
    if (pool.stopping) return;
    pool.task(pool.context, worker);
    if (pool.running.fetch_sub(1, std::memory_order_acq_rel) == 1) wake_all(pool.running);
  }
}

}  // namespace

WorkerPool::WorkerPool(unsigned count) {
  if (!THREADS_POSSIBLE || count < 2) return;
  threads.reserve(count - 1);
  try {
    for (unsigned worker = 1; worker < count; ++worker)
      threads.emplace_back(serve, std::ref(*this), worker);
  } catch (const std::system_error&) {
    // The system gives no more threads: the search runs on those it gave.
  }
}

WorkerPool::~WorkerPool() {
  if (threads.empty()) return;
  stopping = true;
  generation.fetch_add(1, std::memory_order_release);
  wake_all(generation);
  for (std::thread& thread : threads) thread.join();
}

unsigned pool_threads(const WorkerPool& pool) {
  return static_cast<unsigned>(pool.threads.size()) + 1;
}

void pool_run(WorkerPool& pool, PoolTask task, void* context) {
  if (pool.threads.empty()) {
    task(context, 0);
    return;
  }
  pool.task = task;
  pool.context = context;
  pool.running.store(static_cast<std::uint32_t>(pool.threads.size()), std::memory_order_relaxed);
  pool.generation.fetch_add(1, std::memory_order_release);
  wake_all(pool.generation);
  task(context, 0);
  for (std::uint32_t left = pool.running.load(std::memory_order_acquire); left != 0;
       left = pool.running.load(std::memory_order_acquire))
    wait_while(pool.running, left);
}

unsigned processor_count() {
  if (!THREADS_POSSIBLE) return 1;
#if defined(__linux__)
  // The processors this process may run on (taskset, a container's cpuset),
  // not every processor the machine has, so that one thread a processor never
  // oversubscribes what it was given.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count ? count : 1;
}

}  // namespace tessaline
