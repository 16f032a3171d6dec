// Several threads of one program converting and writing at once, into one
// folder: every write completes, every file ends up as one writer's whole
// content, and no temporary file is left.  One conversion on several
// threads: the search's pool runs each task once on every thread, and the
// bytes are one thread's; a stop flag set from another thread ends it
// cleanly.  The thread sanitizer build runs these too, where a
// shared name generator or a race in the search would show.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "quantiser/search/worker_pool.h"
#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;

TEST(Threads, ManyWritersIntoOneFolder) {
  constexpr int THREADS = 4;
  constexpr int FILES = 100;
  TempFolder folder;
  std::vector<Error> results(THREADS * FILES, Error::cannot_open);
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < FILES; ++i) {
        // Every thread writes every name, each with its own bytes.
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(10 + i),
                                              static_cast<std::uint8_t>(t));
        results[static_cast<std::size_t>(t * FILES + i)] =
            write_whole_file((folder.path / std::to_string(i)).string(), bytes).error;
      }
    });
  for (std::thread& writer : writers) writer.join();
  for (const Error result : results) ASSERT_EQ(result, Error::ok);
  const std::vector<std::string> names = folder_entries(folder.path);
  ASSERT_EQ(names.size(), std::size_t{FILES}) << "a temporary file was left behind";
  for (int i = 0; i < FILES; ++i) {
    const std::vector<std::uint8_t> bytes = read_file(folder.path / std::to_string(i));
    ASSERT_EQ(bytes.size(), std::size_t(10 + i)) << "file " << i;
    ASSERT_EQ(std::vector<std::uint8_t>(bytes.size(), bytes[0]), bytes) << "file " << i;
    ASSERT_LT(bytes[0], THREADS);
  }
}

struct Written {
  Error screen = Error::cannot_open;
  Error preview = Error::cannot_open;
  ScreenFiles files;
  std::vector<std::uint8_t> preview_file;
};

// Two whole conversions, one per edition, each writing its screen data and
// its preview into the same folder at the same time.
TEST(ThreadsWhole, TwoConversionsWriteIntoOneFolder) {
  const Result<Image> picture = image_read(std::string(TESSALINE_TEST_DATA) + "/coffee");
  ASSERT_TRUE(picture);
  TempFolder folder;
  std::array<Written, 2> written;
  std::vector<std::thread> converters;
  for (const Edition edition : {Edition::A, Edition::B})
    converters.emplace_back([&, edition] {
      Written& out = written[edition == Edition::A ? 0 : 1];
      const Result<ConvertedPicture> converted = convert_picture(*picture, edition);
      if (!converted) return;
      out.files = screen_file_bytes(converted->screen).value;
      out.preview_file = image_file_bytes(converted->preview).value;
      out.screen = write_screen_files(converted->screen, folder.path.string());
      out.preview = image_write(converted->preview, (folder.path / "preview").string());
    });
  for (std::thread& converter : converters) converter.join();
  for (const Written& out : written) {
    EXPECT_EQ(out.screen, Error::ok);
    EXPECT_EQ(out.preview, Error::ok);
  }
  ASSERT_NE(written[0].files, written[1].files) << "the editions should differ";
  EXPECT_EQ(folder_entries(folder.path),
            (std::vector<std::string>{"900e.bin", "900f.bin", "bitmap.bin", "colour.bin",
                                      "preview.ppm"}));
  for (std::size_t i = 0; i < SCREEN_FILE_NAMES.size(); ++i) {
    const std::vector<std::uint8_t> file = read_file(folder.path / SCREEN_FILE_NAMES[i]);
    EXPECT_TRUE(file == written[0].files[i] || file == written[1].files[i]) << SCREEN_FILE_NAMES[i];
  }
  const std::vector<std::uint8_t> preview = read_file(folder.path / "preview.ppm");
  EXPECT_TRUE(preview == written[0].preview_file || preview == written[1].preview_file);
}

// Each run of the pool calls the task once on every thread, each with its own
// number, and the caller sees what they wrote once the run returns; a pool of
// one thread starts none and runs the task on the caller.
TEST(ThreadsPool, EveryThreadRunsEachTaskOnce) {
  struct Tally {
    std::array<int, 8> calls{};  // by worker, each written by its own thread
    std::atomic<int> total = 0;
  };
  for (const unsigned threads : {1u, 2u, 5u, 8u}) {
    WorkerPool pool(threads);
    ASSERT_EQ(pool_threads(pool), threads);
    EXPECT_EQ(pool.threads.size(), threads - 1);
    Tally tally;
    constexpr int RUNS = 200;
    for (int run = 0; run < RUNS; ++run)
      pool_run(
          pool,
          [](void* context, unsigned worker) {
            Tally& t = *static_cast<Tally*>(context);
            ++t.calls[worker];
            ++t.total;
          },
          &tally);
    EXPECT_EQ(tally.total, RUNS * static_cast<int>(threads));
    for (unsigned worker = 0; worker < tally.calls.size(); ++worker)
      EXPECT_EQ(tally.calls[worker], worker < threads ? RUNS : 0) << "worker " << worker;
  }
}

#if defined(__linux__)
// A thread count of 0 means the processors this process was given, so that a
// run under taskset or in a container's cpuset starts no more threads than it
// can run at once.
TEST(ThreadsPool, ProcessorCountIsTheProcessorsGiven) {
  cpu_set_t given;
  ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
  EXPECT_EQ(processor_count(), static_cast<unsigned>(CPU_COUNT(&given)));
  int first = 0;
  while (!CPU_ISSET(first, &given)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned counted = processor_count();
  ASSERT_EQ(sched_setaffinity(0, sizeof given, &given), 0);
  EXPECT_EQ(counted, 1u);
}
#endif

// One conversion on several threads gives one thread's bytes, with either
// palette, for a count that divides the sixteen backgrounds, one that does
// not, and one per processor.
TEST(ThreadsWhole, OneConversionOnSeveralThreads) {
  const Result<Image> picture = image_read(std::string(TESSALINE_TEST_DATA) + "/coffee");
  ASSERT_TRUE(picture);
  struct Case {
    Edition edition;
    std::vector<unsigned> threads;
  };
  for (const Case& c : {Case{Edition::A, {4, 0}}, Case{Edition::B, {7}}}) {
    const Result<ConvertedPicture> one = convert_picture(*picture, c.edition);
    ASSERT_TRUE(one);
    for (const unsigned threads : c.threads) {
      const Result<ConvertedPicture> several =
          convert_picture(*picture, ConvertOptions{palette_of(c.edition), threads});
      ASSERT_TRUE(several);
      EXPECT_EQ(screen_file_bytes(several->screen).value, screen_file_bytes(one->screen).value)
          << threads << " threads";
      EXPECT_EQ(several->preview.pixels, one->preview.pixels) << threads << " threads";
    }
  }
}

// A stop flag set before the conversion starts, or by another thread while it
// runs, ends it within one cell line with conversion_stopped, on one thread
// and on several; the next conversion, with the flag cleared, gives the
// reference bytes.  At cell line 10 the progress function waits for the other
// thread's stop, so the stop always lands mid-conversion.
TEST(ThreadsWhole, StopFlagEndsTheConversionAndTheNextIsWhole) {
  const Result<Image> picture = image_read(std::string(TESSALINE_TEST_DATA) + "/coffee");
  ASSERT_TRUE(picture);
  constexpr int NEVER = -1;
  constexpr int STOP_LINE = 10;
  struct Case {
    unsigned threads;
    int stop_at;  // the cell line the other thread stops at, or NEVER: set before the start
  };
  struct Watch {
    std::atomic<bool> stop = false;
    std::atomic<bool> reached = false;
    int stop_at = NEVER;
    int calls = 0;
  };
  for (const Case& c : {Case{1, NEVER}, Case{1, STOP_LINE}, Case{4, NEVER}, Case{4, STOP_LINE}}) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, stop at " << c.stop_at);
    Watch watch;
    watch.stop_at = c.stop_at;
    watch.stop = c.stop_at == NEVER;
    std::thread stopper([&watch] {
      if (watch.stop_at == NEVER) return;
      watch.reached.wait(false);
      watch.stop.store(true);
      watch.stop.notify_all();
    });
    const ConvertOptions options{palette_of(Edition::A), c.threads, &watch.stop};
    const Result<ConvertedPicture> stopped = convert_picture(
        *picture, options,
        [](int cell_line, void* context) {
          Watch& w = *static_cast<Watch*>(context);
          ++w.calls;
          if (cell_line != w.stop_at) return;
          w.reached.store(true);
          w.reached.notify_all();
          w.stop.wait(false);
        },
        &watch);
    stopper.join();
    EXPECT_EQ(stopped.error, Error::conversion_stopped);
    EXPECT_STREQ(error_text(stopped.error), "conversion stopped");
    EXPECT_EQ(watch.calls, c.stop_at == NEVER ? 0 : STOP_LINE + 1);

    watch.stop = false;
    const Result<ConvertedPicture> next = convert_picture(*picture, options);
    ASSERT_TRUE(next);
    const Result<ScreenFiles> files = screen_file_bytes(next->screen);
    ASSERT_TRUE(files);
    for (std::size_t i = 0; i < SCREEN_FILE_NAMES.size(); ++i)
      EXPECT_EQ(files->at(i), read_file(GOLDEN / "coffee-A" / SCREEN_FILE_NAMES[i]))
          << SCREEN_FILE_NAMES[i];
    EXPECT_EQ(image_file_bytes(next->preview).value,
              read_file(GOLDEN / "coffee-A" / "preview.ppm"));
  }
}

}  // namespace
}  // namespace tessaline::testing
