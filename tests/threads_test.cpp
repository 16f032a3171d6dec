// Several threads of one program converting and writing at once, into one
// folder: every write completes, every file ends up as one writer's whole
// content, and no temporary file is left.  The thread sanitizer build runs
// these too, where a shared name generator would show as a data race.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace tessaline::testing
