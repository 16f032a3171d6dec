// Threads that run one task together, again and again, for as long as the
// pool lives: the fast search hands each cell line to them, and starting
// threads for every cell line would cost more than many cell lines' work.
//
// A pool of one thread starts none: the caller runs every task alone.  The
// waiting threads sleep on a futex (std::atomic::wait; memory.atomic.wait32
// on WebAssembly), not in a spin, which would take the processor from the
// threads doing the work on a busy machine.

#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tessaline {

// One run's task: called once on each thread of the pool, with the thread's
// number (0 the caller's, up to threads - 1).
using PoolTask = void (*)(void* context, unsigned worker);

struct WorkerPool {
  // Starts threads - 1 threads beside the caller's; fewer when the system
  // refuses more (pool_threads says how many there are then), none when
  // threads is 0 or 1 or where threads cannot be made at all.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::vector<std::thread> threads;
  PoolTask task = nullptr;
  void* context = nullptr;
  // Each run raises the generation; the threads wait for it to change.
  std::atomic<std::uint32_t> generation = 0;
  // The threads still at the current run's task; the caller waits for none.
  std::atomic<std::uint32_t> running = 0;
  bool stopping = false;  // written before the last generation's raise
};

// The threads of the pool, the caller's included.
unsigned pool_threads(const WorkerPool& pool);

// Runs task(context, worker) on every thread of the pool at once, the
// caller's as worker 0, and returns when all have returned.  Everything the
// task wrote is then seen by the caller.
void pool_run(WorkerPool& pool, PoolTask task, void* context);

// Sleeps until the word no longer holds `value` (a writer then calls
// wake_all): a futex, not a spin.  Every wait between the search's threads
// goes through these two.
void wait_while(const std::atomic<std::uint32_t>& word, std::uint32_t value);
void wake_all(std::atomic<std::uint32_t>& word);

// The processors this process may run on, at least one: what a thread count
// of 0 asks for (the library's callers see it through tessaline.h).
unsigned processor_count();

}  // namespace tessaline
