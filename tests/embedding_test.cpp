// The library as an embedding tool uses it: a picture from raw RGB bytes,
// converted in memory with the palette edition chosen at run time.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline {
namespace {

using testing::read_file;

struct RgbCase {
  std::size_t bytes;
  std::uint32_t width;
  std::uint32_t height;
  bool accepted;
};

TEST(ImageFromRgb, TakesExactlyWidthTimesHeightPixels) {
  const RgbCase cases[] = {
      {168 * 160 * 3, 168, 160, true},
      {168 * 160 * 3 - 1, 168, 160, false},
      {168 * 160 * 3 + 3, 168, 160, false},
      {168 * 160 * 3, 160, 168, true},  // the size alone cannot tell; is_convertible does
      {6, 2, 1, true},
      {0, 0, 5, true},
      {3, 0, 5, false},
      // 3 * width * height wraps to 0 in 64 bits: must not pass for an empty block.
      {0, 0x80000000u, 0x80000000u, false},
  };
  for (const RgbCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bytes << " bytes for " << c.width << " x " << c.height);
    std::vector<std::uint8_t> rgb(c.bytes);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const Result<Image> image = image_from_rgb(rgb, c.width, c.height);
    ASSERT_EQ(image.ok(), c.accepted);
    if (!image) continue;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->kind, PIXEL_RGB);
    EXPECT_EQ(image->pixels, rgb);
  }
  const std::vector<std::uint8_t> rgb(168 * 160 * 3);
  EXPECT_TRUE(is_convertible(*image_from_rgb(rgb, 168, 160)));
  EXPECT_FALSE(is_convertible(*image_from_rgb(rgb, 160, 168)));
}

TEST(ConvertPictureWhole, EditionChosenAtRunTimeGivesTheProgramsBytes) {
  const Result<Image> file = image_read(std::string(TESSALINE_TEST_DATA) + "/coffee");
  ASSERT_TRUE(file);
  const Result<Image> picture = image_from_rgb(file->pixels, file->width, file->height);
  ASSERT_TRUE(picture);
  for (const auto& [edition, folder] :
       {std::pair{Edition::A, "coffee-A"}, std::pair{Edition::B, "coffee-B"}}) {
    SCOPED_TRACE(folder);
    int progress_calls = 0;
    const auto count = [](int cell_line, void* context) {
      int& calls = *static_cast<int*>(context);
      EXPECT_EQ(cell_line, calls);
      ++calls;
    };
    const Result<ConvertedPicture> converted =
        convert_picture(*picture, edition, count, &progress_calls);
    ASSERT_TRUE(converted);
    EXPECT_EQ(progress_calls, 80);
    EXPECT_EQ(image_file_bytes(converted->preview).value,
              read_file(testing::GOLDEN / folder / "preview.ppm"));
    const auto files = screen_file_bytes(converted->screen).value;
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(files[i], read_file(testing::GOLDEN / folder / SCREEN_FILE_NAMES[i]))
          << SCREEN_FILE_NAMES[i];
  }
}

// A picture the converter does not take is refused with its reason, before
// any progress is reported: another size or kind, or a hand-made record
// whose pixel block does not match its size.
TEST(ConvertPicture, RefusesWhatItDoesNotTake) {
  Image wrong_pixels = *image_create(168, 160, PIXEL_RGB);
  wrong_pixels.pixels.resize(100);
  const Image cases[] = {*image_create(160, 168, PIXEL_RGB), *image_create(168, 160, PIXEL_GREY),
                         *image_create(168, 161, PIXEL_RGB), wrong_pixels};
  for (const Image& picture : cases) {
    SCOPED_TRACE(::testing::Message() << picture.width << " x " << picture.height << " kind "
                                      << picture.kind << ", " << picture.pixels.size() << " bytes");
    EXPECT_FALSE(is_convertible(picture));
    int progress_calls = 0;
    const Result<ConvertedPicture> converted = convert_picture(
        picture, Edition::A, [](int, void* calls) { ++*static_cast<int*>(calls); },
        &progress_calls);
    EXPECT_EQ(converted.error, Error::not_convertible);
    EXPECT_EQ(progress_calls, 0);
  }
}

// Every error has words of its own.
TEST(ErrorText, EveryErrorHasItsOwnWords) {
  std::set<std::string> texts;
  for (int code = 0; code <= static_cast<int>(Error::conversion_stopped); ++code) {
    const std::string text = error_text(static_cast<Error>(code));
    EXPECT_NE(text, error_text(static_cast<Error>(-1))) << "error " << code;
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(texts.insert(text).second) << "error " << code << " shares its words: " << text;
  }
}

}  // namespace
}  // namespace tessaline
