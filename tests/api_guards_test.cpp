// The library's guards against what a caller can hand it by mistake: file
// indices a screen data result made by hand may carry, images whose pixel block does
// not match their size, paths with a NUL inside, screens whose colours the
// registers cannot hold, enum values outside their names, and headers that
// announce more than the reader is allowed to take.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/picture_file.h"
#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// --- screen_read_message -----------------------------------------------------

TEST(ScreenReadMessage, AnyFileIndexGivesAMessage) {
  const Error errors[] = {Error::cannot_open, Error::cannot_read, Error::wrong_file_length,
                          Error::reverse_display, Error::out_of_memory};
  for (const int file : {-1000, -2, -1, 4, 5, 1000})
    for (const Error error : errors) {
      SCOPED_TRACE(::testing::Message() << "file " << file << ", " << error_text(error));
      Result<ScreenData> read;
      read.error = error;
      read.detail.file = file;
      read.detail.number = 7;
      EXPECT_EQ(screen_read_message(read).rfind("screen data: ", 0), 0u);
      EXPECT_EQ(screen_read_message(read, "frames").rfind("frames: ", 0), 0u);
    }
  Result<ScreenData> known;
  known.error = Error::wrong_file_length;
  known.detail.file = 3;
  known.detail.number = 79;
  EXPECT_EQ(screen_read_message(known, "f"), "f/900f.bin: is 79 bytes long, expected 80");
}

// --- Images whose pixel block does not match their size ----------------------

struct UnwholeCase {
  const char* what;
  Image image;
};

TEST(UnwholeImage, RefusedByTheWriters) {
  const UnwholeCase cases[] = {
      {"one byte short", {2, 2, PIXEL_RGB, std::vector<std::uint8_t>(11)}},
      {"one byte more", {2, 2, PIXEL_GREY, std::vector<std::uint8_t>(5)}},
      {"no pixels for a 5 x 3 picture", {5, 3, PIXEL_FLOAT, {}}},
      {"pixels for a 0 x 0 picture", {0, 0, PIXEL_RGB, std::vector<std::uint8_t>(3)}},
      {"a row's worth for two rows", {4, 2, PIXEL_GREY, std::vector<std::uint8_t>(4)}},
  };
  for (const UnwholeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(image_is_whole(c.image));
    EXPECT_EQ(image_file_bytes(c.image).error, Error::pixels_do_not_match_size);
    TempFolder folder;
    EXPECT_EQ(image_write(c.image, (folder.path / "x").string()), Error::pixels_do_not_match_size);
    EXPECT_TRUE(folder_entries(folder.path).empty());
  }
  const Image whole = *image_create(4, 2, PIXEL_GREY);
  EXPECT_TRUE(image_is_whole(whole));
  EXPECT_EQ(image_file_bytes(whole).error, Error::ok);
}

// --- Paths with a NUL --------------------------------------------------------

TEST(WriteWholeFile, PathWithANulIsRefused) {
  TempFolder folder;
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  for (const std::string& name : {"a\0b"s, "a\0"s, "\0"s, "sub\0/x"s}) {
    SCOPED_TRACE(name.size());
    const Result<void> written = write_whole_file((folder.path / "").string() + name, bytes);
    EXPECT_EQ(written.error, Error::cannot_write);
    EXPECT_EQ(written.detail.system_error, EINVAL);
    EXPECT_TRUE(folder_entries(folder.path).empty());
  }
  Image grey = *image_create(1, 1, PIXEL_GREY);
  EXPECT_EQ(image_write(grey, (folder.path / "x").string() + "\0y"s), Error::cannot_write);
  EXPECT_TRUE(folder_entries(folder.path).empty());
}

// --- One rule for a valid screen ---------------------------------------------

struct ScreenCase {
  const char* what;
  void (*spoil)(CellLineRecord& record);
  Error error;
};

const ScreenCase SCREEN_CASES[] = {
    {"largest colours",
     [](CellLineRecord& r) { r.background = 15, r.border = 7, r.auxiliary = 15; }, Error::ok},
    {"colour RAM 15", [](CellLineRecord& r) { r.colour_ram[20] = 15; }, Error::ok},
    {"border 8", [](CellLineRecord& r) { r.border = 8; }, Error::colour_out_of_range},
    {"background 16", [](CellLineRecord& r) { r.background = 16; }, Error::colour_out_of_range},
    {"auxiliary 255", [](CellLineRecord& r) { r.auxiliary = 255; }, Error::colour_out_of_range},
    {"colour RAM 16", [](CellLineRecord& r) { r.colour_ram[0] = 16; }, Error::colour_out_of_range},
};

TEST(ScreenValidity, EveryConsumerTakesWhatCheckScreenTakes) {
  for (const ScreenCase& c : SCREEN_CASES)
    for (const std::size_t line : {std::size_t{0}, std::size_t{CELL_LINES - 1}}) {
      SCOPED_TRACE(::testing::Message() << c.what << " in cell line " << line);
      ScreenData screen{};
      c.spoil(screen.records[line]);
      EXPECT_EQ(check_screen(screen), c.error);
      EXPECT_EQ(screen_file_bytes(screen).error, c.error);
      EXPECT_EQ(draw_screen(screen, PALETTE_EDITION_A, false).error, c.error);
      EXPECT_EQ(draw_screen(screen, PALETTE_EDITION_B, true).error, c.error);
      EXPECT_EQ(make_vic_program(screen, VideoStandard::pal).error, c.error);
      EXPECT_EQ(make_vic_program(screen, VideoStandard::ntsc).error, c.error);
    }
}

// --- Enum values outside their names -----------------------------------------

TEST(EnumValues, OutOfRangeAreRefused) {
  const Image picture = *image_create(SCREEN_WIDTH, SCREEN_HEIGHT, PIXEL_RGB);
  for (const int value : {-1, 2, 255}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(convert_picture(picture, static_cast<Edition>(value)).error, Error::unknown_edition);
    EXPECT_EQ(make_vic_program(ScreenData{}, static_cast<VideoStandard>(value)).error,
              Error::unknown_video_standard);
  }
  EXPECT_EQ(make_vic_program(ScreenData{}, VideoStandard::ntsc).error, Error::ok);
}

// --- A size limit on reading -------------------------------------------------

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

struct LimitCase {
  const char* what;
  std::uint32_t width;
  std::uint32_t height;
  bool comments;  // comment lines around the size line
  SizeLimit limit;
  Error error;
};

// A refusal leaves the stream right after the header, so no pixel byte was
// read; the pixel data here is as long as the header announces.
TEST(ReadSizeLimit, RefusedFromTheHeaderAlone) {
  const LimitCase cases[] = {
      {"at the limit", 168, 160, false, {168, 160}, Error::ok},
      {"one wider", 169, 160, false, {168, 160}, Error::picture_too_large},
      {"one taller", 168, 161, true, {168, 160}, Error::picture_too_large},
      {"narrower and shorter", 10, 20, false, {168, 160}, Error::ok},
      {"comments in the header", 200, 2, true, {100, 100}, Error::picture_too_large},
      {"no limit", 300, 2, false, {}, Error::ok},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string header = (c.comments ? "# c\n" : "") + std::to_string(c.width) + " " +
                               std::to_string(c.height) + "\n" + (c.comments ? "# d\n" : "") +
                               "255\n";
    std::string file = header + std::string(std::size_t{c.width} * c.height * 3, 'x');
    const std::unique_ptr<std::FILE, CloseStream> stream(fmemopen(file.data(), file.size(), "rb"));
    ASSERT_TRUE(stream);
    const Result<Image> image = read_image_body(stream.get(), PIXEL_RGB, c.limit);
    EXPECT_EQ(image.error, c.error);
    if (c.error != Error::ok) {
      EXPECT_EQ(std::ftell(stream.get()), static_cast<long>(header.size()));
    } else {
      EXPECT_EQ(image->width, c.width);
    }
  }
}

// image_read passes the limit on: a sparse file whose length matches a huge
// announced size is refused without reading it.
TEST(ReadSizeLimit, HugeSparseFileRefused) {
  TempFolder folder;
  const std::string header = "P6\n40000 40000\n255\n";
  write_file(folder.path / "big.ppm", header);
  fs::resize_file(folder.path / "big.ppm", header.size() + std::uintmax_t{40000} * 40000 * 3);
  const Result<Image> image =
      image_read((folder.path / "big").string(), {SCREEN_WIDTH, SCREEN_HEIGHT});
  EXPECT_EQ(image.error, Error::picture_too_large);
}

}  // namespace
}  // namespace tessaline::testing
