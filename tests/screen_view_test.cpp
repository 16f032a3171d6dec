// Drawing screen data as the VIC-20 shows it, and reading it back from files.

#include <gtest/gtest.h>

#include <string>

#include "tessaline/screen.h"
#include "test_support.h"
#include "vic/screen_format.h"

namespace tessaline {
using testing::GOLDEN;
using testing::rgb_at;
namespace {

using testing::read_file;

// The screen files hold colour numbers only, so each folder is paired with the edition whose
// palette turns them into the preview's RGB values.
struct GoldenCase {
  const char* folder;
  Edition edition;
};

constexpr GoldenCase GOLDEN_CASES[] = {
    {"coffee-A", Edition::A},
    {"coffee-B", Edition::B},
    {"gradient-A", Edition::A},
    {"gradient-B", Edition::B},
};

// Exactly 15 bytes long: 3 for "P6", 8 for the size and 4 for the maximum value, line ends
// included. The pixel offsets below count from its end.
const std::string PREVIEW_HEADER = "P6\n200 160\n255\n";

// Columns 0..167 of a converter preview file, as the pixels of a 168-wide picture.
std::vector<std::uint8_t> picture_columns(const std::vector<std::uint8_t>& preview_file) {
  // A preview row is 200 * 3 = 600 bytes, so row 1 starts at byte 15 + 600 = 615. The first 3 *
  // 168 = 504 bytes of a row are the picture; the 96 left out are the 32 swatch columns.
  std::vector<std::uint8_t> pixels;
  for (std::size_t y = 0; y < 160; ++y) {
    const auto row =
        preview_file.begin() + static_cast<std::ptrdiff_t>(PREVIEW_HEADER.size() + 600 * y);
    pixels.insert(pixels.end(), row, row + 3 * 168);
  }
  return pixels;
}

TEST(ScreenView, GoldenConversionsDrawAsTheirPreview) {
  for (const GoldenCase& golden : GOLDEN_CASES) {
    SCOPED_TRACE(golden.folder);
    const std::vector<std::uint8_t> preview = read_file(GOLDEN / golden.folder / "preview.ppm");
    ASSERT_EQ(std::string(preview.begin(), preview.begin() + 15), PREVIEW_HEADER);
    const Result<ScreenData> read = read_screen_files(GOLDEN / golden.folder);
    ASSERT_TRUE(read.ok()) << screen_read_message(read);

    const Image with_swatches = draw_screen(read.value, palette_of(golden.edition), true).value;
    EXPECT_EQ(image_file_bytes(with_swatches).value, preview);

    const Image picture = draw_screen(read.value, palette_of(golden.edition), false).value;
    EXPECT_EQ(picture.width, 168u);
    EXPECT_EQ(picture.height, 160u);
    EXPECT_EQ(picture.kind, PIXEL_RGB);
    EXPECT_EQ(picture.pixels, picture_columns(preview));
  }
}

TEST(ScreenView, GoldenFilesDecodeAndEncodeBackUnchanged) {
  for (const GoldenCase& golden : GOLDEN_CASES) {
    SCOPED_TRACE(golden.folder);
    std::array<std::vector<std::uint8_t>, 4> files;
    for (std::size_t i = 0; i < files.size(); ++i)
      files[i] = read_file(GOLDEN / golden.folder / SCREEN_FILE_NAMES[i]);
    const Result<ScreenData> read = screen_data_from_files(files);
    ASSERT_TRUE(read.ok()) << screen_read_message(read);
    EXPECT_EQ(screen_file_bytes(read.value).value, files);
  }
}

// Screen data files that are blank but for one cell: every cell line shows
// background 1 (white) in hires with all bits 0, except cell line `line`,
// whose registers and cell `cell` are given.
struct CellCase {
  const char* what;
  int line;
  int cell;
  std::uint8_t row0;
  std::uint8_t row1;
  std::uint8_t colour_ram;
  // The high four bits are the auxiliary colour; the low four must have no effect on the picture.
  std::uint8_t reg_900e;
  // Bits 4-7 are the background, bit 3 must be set for the data to be accepted, and bits 0-2 are
  // the border.
  std::uint8_t reg_900f;
  Edition edition;
  // The cell's palette indices, one hex digit per pixel, left to right.
  const char* shown_row0;
  const char* shown_row1;
};

constexpr std::uint8_t BLANK_900F = 0x18;  // background 1, normal display, border 0

// In the case with all four pairs, 0x6B gives background 6 and border 3, colour RAM 13 is 8 + 5
// and so multicolour with colour 5, and 0x2F gives auxiliary 2. Pairs 00 01 10 11 are then 6, 3,
// 5, 2, each two pixels wide: "66335522".
const CellCase CELL_CASES[] = {
    {"hires: 1 is the character colour, 0 the background", 0, 0, 0b10000001, 0b01111110, 2, 0x00,
     0x6B, Edition::A, "26666662", "62222226"},
    {"hires in edition B's colours", 0, 0, 0b10000001, 0b01111110, 2, 0x00, 0x6B, Edition::B,
     "26666662", "62222226"},
    {"colour RAM 7: hires, character colour 7; last cell of the last line", 79, 20, 0xF0, 0x0F, 7,
     0x00, 0x18, Edition::A, "77771111", "11117777"},
    {"multicolour pairs 00 01 10 11; the volume nibble does not show", 40, 5, 0b00011011,
     0b11100100, 13, 0x2F, 0x6B, Edition::A, "66335522", "22553366"},
    {"colour RAM 8: multicolour, character colour 0", 1, 1, 0b10011000, 0b11111111, 8, 0x30, 0x1A,
     Edition::A, "00220011", "33333333"},
    {"colour RAM 15: multicolour, character colour 7", 2, 10, 0b10101010, 0b00000000, 15, 0x00,
     0x9E, Edition::A, "77777777", "99999999"},
    {"border is bits 0-2 of $900F, bit 3 is the display mode", 3, 3, 0b01010101, 0b01000001, 9,
     0xE0, 0x4F, Edition::A, "77777777", "77444477"},
    {"only the low four bits of a colour-RAM byte count", 5, 7, 0b11000000, 0b00000011, 0xF2, 0x00,
     0x18, Edition::A, "22111111", "11111122"},
    {"background and auxiliary colours above 7", 6, 2, 0b00110011, 0b11001100, 8 + 4, 0xF0, 0xC9,
     Edition::A, "CCFFCCFF", "FFCCFFCC"},
};

std::array<std::vector<std::uint8_t>, 4> blank_files() {
  return {std::vector<std::uint8_t>(3360, 0), std::vector<std::uint8_t>(1680, 0),
          std::vector<std::uint8_t>(80, 0), std::vector<std::uint8_t>(80, BLANK_900F)};
}

std::array<std::vector<std::uint8_t>, 4> files_of(const CellCase& c) {
  auto files = blank_files();
  files[0][42 * c.line + c.cell] = c.row0;
  files[0][42 * c.line + 21 + c.cell] = c.row1;
  files[1][21 * c.line + c.cell] = c.colour_ram;
  files[2][c.line] = c.reg_900e;
  files[3][c.line] = c.reg_900f;
  return files;
}

// Takes 0-9 and capital A-F only, so 'C' gives 12; nothing else is checked for.
int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

TEST(ScreenView, HandMadeCellsShowTheirKnownPixels) {
  for (const CellCase& c : CELL_CASES) {
    SCOPED_TRACE(c.what);
    const Result<ScreenData> read = screen_data_from_files(files_of(c));
    ASSERT_TRUE(read.ok()) << screen_read_message(read);
    const Palette& palette = palette_of(c.edition);
    const Image shown = draw_screen(read.value, palette, false).value;
    ASSERT_EQ(shown.pixels.size(), std::size_t{168 * 160 * 3});
    // Every pixel outside the cell shows its cell line's background.
    for (int y = 0; y < 160; ++y) {
      const int line = y / 2;
      const int background = line == c.line ? c.reg_900f >> 4 : BLANK_900F >> 4;
      // Chosen apart from the subscript: GCC 12's UndefinedBehaviorSanitizer
      // miscompiles (a ? p : q)[i] on two string pointers.
      const char* digits = y % 2 == 0 ? c.shown_row0 : c.shown_row1;
      for (int x = 0; x < 168; ++x) {
        int expected = background;
        if (line == c.line && x / 8 == c.cell) expected = hex_digit(digits[x % 8]);
        ASSERT_EQ(rgb_at(shown, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)),
                  palette[expected])
            << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(ScreenView, SwatchesShowEachCellLinesRegisters) {
  auto files = blank_files();
  files[2][7] = 0x20;  // auxiliary 2
  files[3][7] = 0x6B;  // background 6, border 3
  const Result<ScreenData> read = screen_data_from_files(files);
  ASSERT_TRUE(read.ok()) << screen_read_message(read);
  const Palette& palette = palette_of(Edition::B);
  const Image shown = draw_screen(read.value, palette, true).value;
  ASSERT_EQ(shown.width, 200u);
  ASSERT_EQ(shown.height, 160u);
  for (std::uint32_t y = 0; y < 160; ++y) {
    const bool marked = y / 2 == 7;
    const Rgb background = palette[marked ? 6 : 1];
    const Rgb border = palette[marked ? 3 : 0];
    const Rgb auxiliary = palette[marked ? 2 : 0];
    for (std::uint32_t x = 0; x < 200; ++x) {
      const Rgb expected = x < 168   ? background
                           : x < 176 ? Rgb{0, 0, 0}
                           : x < 184 ? background
                           : x < 192 ? border
                                     : auxiliary;
      ASSERT_EQ(rgb_at(shown, x, y), expected) << "pixel (" << x << ", " << y << ")";
    }
  }
}

struct ProblemCase {
  const char* what;
  // Index into the four files, in the order blank_files returns them.
  std::size_t file;
  std::size_t size;      // the file's new length
  std::uint8_t at_five;  // byte 5 of the file, when it has one
  const char* problem;
};

// Each case breaks one thing only. The length cases keep byte 5 at its blank value, and the
// reverse display case keeps the right length, with 0x60 having bit 3 clear.
const ProblemCase PROBLEM_CASES[] = {
    {"bitmap one byte short", 0, 3359, 0, "bitmap.bin: is 3359 bytes long, expected 3360"},
    {"colour one byte long", 1, 1681, 0, "colour.bin: is 1681 bytes long, expected 1680"},
    {"900e empty", 2, 0, 0, "900e.bin: is 0 bytes long, expected 80"},
    {"900f one byte short", 3, 79, BLANK_900F, "900f.bin: is 79 bytes long, expected 80"},
    {"900f asking for reverse display", 3, 80, 0x60,
     "900f.bin: byte 5 asks for reverse display (bit 3 clear), which is not drawn"},
};

TEST(ScreenView, MalformedFilesAreRefusedNamingTheFileAndTheProblem) {
  for (const ProblemCase& c : PROBLEM_CASES) {
    SCOPED_TRACE(c.what);
    auto files = blank_files();
    files[c.file].resize(c.size, files[c.file].empty() ? 0 : files[c.file][0]);
    if (c.size > 5) files[c.file][5] = c.at_five;
    const Result<ScreenData> read = screen_data_from_files(files);
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.detail.file, static_cast<int>(c.file));
    EXPECT_EQ(screen_read_message(read), c.problem);
  }
}

}  // namespace
}  // namespace tessaline
