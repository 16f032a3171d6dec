// The four screen data files: their byte layout and the order in which they
// are written, and what a failure half-way leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tessaline/screen.h"
#include "test_support.h"
#include "vic/screen_format.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> ALL_FILES = {"900e.bin", "900f.bin", "bitmap.bin", "colour.bin"};

TEST(ScreenFiles, AllZeroScreen) {
  const ScreenData screen{};
  TempFolder folder;
  ASSERT_EQ(write_screen_files(screen, folder.path.string()), Error::ok);
  EXPECT_EQ(folder_entries(folder.path), ALL_FILES);
  EXPECT_EQ(read_file(folder.path / "bitmap.bin"), std::vector<std::uint8_t>(160 * 21, 0));
  EXPECT_EQ(read_file(folder.path / "colour.bin"), std::vector<std::uint8_t>(80 * 21, 0));
  EXPECT_EQ(read_file(folder.path / "900e.bin"), std::vector<std::uint8_t>(80, 0));
  EXPECT_EQ(read_file(folder.path / "900f.bin"), std::vector<std::uint8_t>(80, 8));
}

struct RegisterCase {
  int background;
  int border;
  int auxiliary;
  std::uint8_t byte_900e;
  std::uint8_t byte_900f;
};

TEST(ScreenFiles, RegisterBytes) {
  const RegisterCase cases[] = {
      {15, 7, 15, 240, 255}, {6, 3, 2, 32, 107}, {0, 0, 0, 0, 8},
      {1, 0, 0, 0, 24},      {0, 5, 9, 144, 13},
  };
  // One case per cell line, at spread-out records, so that a wrong record
  // order shows as well.
  ScreenData screen{};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CellLineRecord& record = screen.records[i * 19];
    record.background = static_cast<std::uint8_t>(cases[i].background);
    record.border = static_cast<std::uint8_t>(cases[i].border);
    record.auxiliary = static_cast<std::uint8_t>(cases[i].auxiliary);
  }
  const auto files = screen_file_bytes(screen).value;
  ASSERT_EQ(files[2].size(), 80u);
  ASSERT_EQ(files[3].size(), 80u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(files[2][i * 19], cases[i].byte_900e) << "case " << i;
    EXPECT_EQ(files[3][i * 19], cases[i].byte_900f) << "case " << i;
  }
}

TEST(ScreenFiles, BitmapAndColourRamPlacement) {
  ScreenData screen{};
  for (int n = 0; n < CELL_LINES; ++n)
    for (int x = 0; x < CELLS_PER_LINE; ++x) {
      CellLineRecord& record = screen.records[static_cast<std::size_t>(n)];
      // Distinct enough to tell rows, records and cells apart.
      record.bitmap_row0[static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(2 * n + 60 * (x % 2));
      record.bitmap_row1[static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(2 * n + 1 + 60 * (x % 2));
      record.colour_ram[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((n + x) % 16);
    }
  TempFolder folder;
  ASSERT_EQ(write_screen_files(screen, folder.path.string()), Error::ok);
  const std::vector<std::uint8_t> bitmap = read_file(folder.path / "bitmap.bin");
  const std::vector<std::uint8_t> colour = read_file(folder.path / "colour.bin");
  ASSERT_EQ(bitmap.size(), 3360u);
  ASSERT_EQ(colour.size(), 1680u);
  for (int r = 0; r < 160; ++r)
    for (int x = 0; x < 21; ++x)
      ASSERT_EQ(bitmap[static_cast<std::size_t>(21 * r + x)], r + 60 * (x % 2))
          << "row " << r << " cell " << x;
  for (int n = 0; n < 80; ++n)
    for (int x = 0; x < 21; ++x)
      ASSERT_EQ(colour[static_cast<std::size_t>(21 * n + x)], (n + x) % 16)
          << "line " << n << " cell " << x;
  // Pixel row 1 is bytes 21..41, from the first record's second row; pixel row
  // 159 is the last 21 bytes, from the last record's second row.
  EXPECT_EQ(bitmap[21], screen.records[0].bitmap_row1[0]);
  EXPECT_EQ(bitmap[41], screen.records[0].bitmap_row1[20]);
  EXPECT_EQ(bitmap[3360 - 21], screen.records[79].bitmap_row1[0]);
  EXPECT_EQ(bitmap[3359], screen.records[79].bitmap_row1[20]);
}

// The files are completed one after another; the first that cannot be put in
// place stops the writing, and the later ones keep their earlier contents.
TEST(ScreenFiles, FailureStopsAtThatFile) {
  ScreenData screen{};
  screen.records[3].bitmap_row0[4] = 0x5A;
  screen.records[0].background = 6;
  TempFolder folder;
  const std::vector<std::uint8_t> old_bitmap(10, 1);
  const std::vector<std::uint8_t> old_900e(7, 2);
  const std::vector<std::uint8_t> old_900f(9, 3);
  write_file(folder.path / "bitmap.bin", old_bitmap);
  write_file(folder.path / "900e.bin", old_900e);
  write_file(folder.path / "900f.bin", old_900f);
  fs::create_directory(folder.path / "colour.bin");

  EXPECT_EQ(write_screen_files(screen, folder.path.string()), Error::cannot_write);
  EXPECT_EQ(read_file(folder.path / "bitmap.bin"), screen_file_bytes(screen).value[0]);
  EXPECT_TRUE(fs::is_directory(folder.path / "colour.bin"));
  EXPECT_TRUE(folder_entries(folder.path / "colour.bin").empty());
  EXPECT_EQ(read_file(folder.path / "900e.bin"), old_900e);
  EXPECT_EQ(read_file(folder.path / "900f.bin"), old_900f);
  EXPECT_EQ(folder_entries(folder.path), ALL_FILES) << "a temporary file was left behind";
}

TEST(ScreenFiles, FirstFileFailingWritesNothing) {
  const ScreenData screen{};
  TempFolder folder;
  fs::create_directory(folder.path / "bitmap.bin");
  EXPECT_EQ(write_screen_files(screen, folder.path.string()), Error::cannot_write);
  EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"bitmap.bin"});
}

// Colours the registers cannot hold would spill into the neighbouring bits
// ($900F's border into bit 3, the background past bit 7), so such screen data
// is refused, at the first cell line or the last, and nothing is written.
struct RangeCase {
  const char* what;
  void (*spoil)(CellLineRecord& record);
  bool accepted;
};

const RangeCase RANGE_CASES[] = {
    {"largest colours",
     [](CellLineRecord& r) { r.background = 15, r.border = 7, r.auxiliary = 15; }, true},
    {"colour RAM 15", [](CellLineRecord& r) { r.colour_ram[20] = 15; }, true},
    {"border 8", [](CellLineRecord& r) { r.border = 8; }, false},
    {"border 9", [](CellLineRecord& r) { r.border = 9; }, false},
    {"background 16", [](CellLineRecord& r) { r.background = 16; }, false},
    {"auxiliary 16", [](CellLineRecord& r) { r.auxiliary = 16; }, false},
    {"auxiliary 255", [](CellLineRecord& r) { r.auxiliary = 255; }, false},
    {"colour RAM 16", [](CellLineRecord& r) { r.colour_ram[0] = 16; }, false},
};

TEST(ScreenFiles, ColoursOutOfRangeAreRefused) {
  for (const RangeCase& c : RANGE_CASES)
    for (const std::size_t line : {std::size_t{0}, std::size_t{CELL_LINES - 1}}) {
      SCOPED_TRACE(::testing::Message() << c.what << " in cell line " << line);
      ScreenData screen{};
      c.spoil(screen.records[line]);
      const Result<ScreenFiles> files = screen_file_bytes(screen);
      EXPECT_EQ(files.error, c.accepted ? Error::ok : Error::colour_out_of_range);
      TempFolder folder;
      EXPECT_EQ(write_screen_files(screen, folder.path.string()), files.error);
      EXPECT_EQ(folder_entries(folder.path).size(), c.accepted ? 4u : 0u);
    }
}

}  // namespace
}  // namespace tessaline::testing
