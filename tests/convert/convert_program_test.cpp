// tessaline-convert end to end: pictures of many kinds and sizes in, a folder
// of outputs each, the messages and exit statuses of what goes wrong.  The
// fixtures are made here, with libvips, from the bundled picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <vips/vips8>

#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vips::VImage;

const std::vector<std::string> OUTPUTS = {"900e.bin",    "900f.bin",    "bitmap.bin", "colour.bin",
                                          "picture.ppm", "picture.prg", "preview.png"};

ProgramRun convert(const std::vector<std::string>& arguments, const fs::path& folder) {
  return run_program(TESSALINE_CONVERT_PROGRAM, arguments, folder);
}

Bytes coffee_file() { return read_file(TEST_DATA / "coffee.ppm"); }

// The bundled picture's pixels, 168 x 160 RGB.
Bytes coffee_pixels() {
  const Bytes file = coffee_file();
  return Bytes(file.end() - 168 * 160 * 3, file.end());
}

VImage image_of(const Bytes& pixels, int width, int height, int bands) {
  // A copy, so that the image outlives the bytes (a plain memory image would
  // only point at them).
  VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                     bands, VIPS_FORMAT_UCHAR);
  if (!image) throw vips::VError();
  return VImage(image);
}

Bytes encoded(const VImage& image, const char* suffix) {
  void* buffer = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(suffix, &buffer, &size);
  const std::unique_ptr<void, decltype(&g_free)> owned(buffer, g_free);
  const auto* bytes = static_cast<const std::uint8_t*>(owned.get());
  return Bytes(bytes, bytes + size);
}

// The picture with alpha falling from opaque at the left to clear at the right.
Bytes png_with_alpha() {
  const Bytes rgb = coffee_pixels();
  Bytes rgba;
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    rgba.insert(rgba.end(), rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3);
    rgba.push_back(static_cast<std::uint8_t>(255 - i % 168 * 255 / 167));
  }
  return encoded(image_of(rgba, 168, 160, 4), ".png");
}

// A JPEG with a comment segment of `length` characters after its start marker.
Bytes jpeg_with_comment(const VImage& image, std::size_t length) {
  Bytes jpeg = encoded(image, ".jpg");
  const std::size_t segment = length + 2;
  Bytes comment = {0xFF, 0xFE, static_cast<std::uint8_t>(segment >> 8),
                   static_cast<std::uint8_t>(segment & 0xFF)};
  comment.insert(comment.end(), length, 'c');
  jpeg.insert(jpeg.begin() + 2, comment.begin(), comment.end());
  return jpeg;
}

VImage grey_photo() {
  const Bytes rgb = coffee_pixels();
  Bytes grey;
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    grey.push_back(static_cast<std::uint8_t>((rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3));
  return image_of(grey, 168, 160, 1);
}

// The picture scaled to 640 x 480.
VImage big_photo() {
  return image_of(coffee_pixels(), 168, 160, 3)
      .resize(640.0 / 168, VImage::option()->set("vscale", 3.0));
}

// The same picture with 16-bit samples, each 8-bit value v as 257 v.
Bytes sixteen_bit_ppm() {
  std::string header = "P6\n168 160\n65535\n";
  Bytes file(header.begin(), header.end());
  for (const std::uint8_t v : coffee_pixels()) {
    file.push_back(v);
    file.push_back(v);
  }
  return file;
}

// ASCII "P3" with maximum value 15.
Bytes ascii_ppm() {
  std::string text = "P3\n# by hand\n168 160\n15\n";
  for (const std::uint8_t v : coffee_pixels()) text += std::to_string(v / 17) + " ";
  return Bytes(text.begin(), text.end());
}

// Every output of a converted picture, and a 168 x 160 picture.ppm.
void expect_outputs(const fs::path& folder) {
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(folder_entries(folder), OUTPUTS) << folder;
  const Bytes picture = read_file(folder / "picture.ppm");
  const std::string header = "P6\n168 160\n255\n";
  ASSERT_EQ(picture.size(), header.size() + 168 * 160 * 3);
  EXPECT_EQ(std::string(picture.begin(), picture.begin() + 15), header);
  const VImage preview = VImage::new_from_file((folder / "preview.png").c_str());
  EXPECT_EQ(preview.width(), 200);
  EXPECT_EQ(preview.height(), 160);
}

// Digests of edition A's outputs for the bundled picture, by file name.
void expect_coffee_outputs(const fs::path& folder) {
  const auto digests = golden_digests();
  for (const char* name : SCREEN_FILE_NAMES)
    EXPECT_EQ(sha256_hex(read_file(folder / name)), digests.at(std::string("coffee-A/") + name))
        << folder / name;
}

struct InputCase {
  const char* name;
  const char* file;
  Bytes (*make)();
  bool same_as_coffee;  // the screen data must be the bundled picture's, byte for byte
};

const InputCase INPUT_CASES[] = {
    {"168 x 160 PPM goes through unchanged", "frame.ppm", coffee_file, true},
    {"16-bit PPM", "deep.ppm", sixteen_bit_ppm, true},
    {"PNG with alpha", "clear.png", png_with_alpha, false},
    {"grey JPEG", "grey.jpg", [] { return encoded(grey_photo(), ".jpg"); }, false},
    {"JPEG with a 100-character comment", "comment.jpg",
     [] { return jpeg_with_comment(big_photo(), 100); }, false},
    {"640 x 480 photo", "big.png", [] { return encoded(big_photo(), ".png"); }, false},
    {"ASCII P3 with maximum 15", "ascii.ppm", ascii_ppm, false},
};

TEST(ConvertProgramWhole, EveryKindOfPictureGetsAFolderOfOutputs) {
  TempFolder work;
  std::vector<std::string> arguments = {"-q"};
  for (const InputCase& c : INPUT_CASES) {
    write_file(work.path / c.file, c.make());
    arguments.push_back(c.file);
  }
  const ProgramRun run = convert(arguments, work.path);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.standard_output, "");
  for (const InputCase& c : INPUT_CASES) {
    SCOPED_TRACE(c.name);
    const fs::path folder = work.path / fs::path(c.file).stem();
    expect_outputs(folder);
    if (c.same_as_coffee) {
      expect_coffee_outputs(folder);
      EXPECT_EQ(read_file(folder / "picture.ppm"), coffee_file());
    }
  }
  // Fully clear pixels show the black background, so the picture's right
  // edge is dark.
  const Bytes flattened = read_file(work.path / "clear" / "picture.ppm");
  const std::size_t last_pixel = flattened.size() - 3;
  EXPECT_EQ(flattened[last_pixel] + flattened[last_pixel + 1] + flattened[last_pixel + 2], 0);
}

// The bytes do not depend on how the processors are shared out: one thread,
// one per processor, and more pictures at once than there are processors
// for their threads.
TEST(ConvertProgramWhole, AnyThreadCountGivesTheSameBytes) {
  const std::vector<std::vector<std::string>> cases = {
      {"--threads=1"}, {"--threads", "0"}, {"-j", "3", "--threads", "5"}, {"-j", "2"}};
  TempFolder work;
  write_file(work.path / "frame.ppm", coffee_file());
  write_file(work.path / "again.ppm", coffee_file());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> arguments = cases[i];
    const std::string out = "out" + std::to_string(i);
    arguments.insert(arguments.end(), {"-q", "-o", out, "frame.ppm", "again.ppm"});
    const ProgramRun run = convert(arguments, work.path);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    for (const char* picture : {"frame", "again"}) expect_coffee_outputs(work.path / out / picture);
  }
}

double mean_difference(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

// A picture in another colour space with its profile embedded is converted
// from what its numbers mean: it comes back as the sRGB picture it was made
// from, within rounding, not as its raw numbers.
TEST(ConvertProgramWhole, AnEmbeddedProfileIsHonoured) {
  TempFolder work;
  const VImage p3 = image_of(coffee_pixels(), 168, 160, 3)
                        .icc_transform("p3", VImage::option()->set("input_profile", "srgb"));
  ASSERT_NE(p3.get_typeof(VIPS_META_ICC_NAME), 0u);
  write_file(work.path / "wide.png", encoded(p3, ".png"));
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> raw(p3.write_to_memory(&size), g_free);
  const Bytes raw_pixels(static_cast<const std::uint8_t*>(raw.get()),
                         static_cast<const std::uint8_t*>(raw.get()) + size);

  const ProgramRun run = convert({"wide.png"}, work.path);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  const Bytes file = read_file(work.path / "wide" / "picture.ppm");
  const Bytes converted(file.end() - 168 * 160 * 3, file.end());
  EXPECT_LT(mean_difference(converted, coffee_pixels()), 1.0);
  EXPECT_GT(mean_difference(raw_pixels, coffee_pixels()), 5.0);
}

TEST(ConvertProgramWhole, OptionsChooseTheFolderEditionScaleAndBackground) {
  TempFolder work;
  write_file(work.path / "clear.png", png_with_alpha());
  write_file(work.path / "frame.ppm", coffee_file());
  const ProgramRun run = convert(
      {"-e", "B", "--scale=3", "--background", "#ffffff", "-o", "out", "clear.png", "frame.ppm"},
      work.path);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(folder_entries(work.path / "out"), (std::vector<std::string>{"clear", "frame"}));
  const auto digests = golden_digests();
  for (const char* name : SCREEN_FILE_NAMES)
    EXPECT_EQ(sha256_hex(read_file(work.path / "out" / "frame" / name)),
              digests.at(std::string("coffee-B/") + name));
  const VImage preview = VImage::new_from_file((work.path / "out/frame/preview.png").c_str());
  EXPECT_EQ(preview.width(), 600);
  EXPECT_EQ(preview.height(), 480);
  // The preview is the converter's, pixel for pixel, enlarged.
  const Bytes golden = read_file(GOLDEN / "coffee-B" / "preview.ppm");
  const VImage small = preview.subsample(3, 3);
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> pixels(small.write_to_memory(&size), g_free);
  EXPECT_EQ(Bytes(static_cast<const std::uint8_t*>(pixels.get()),
                  static_cast<const std::uint8_t*>(pixels.get()) + size),
            Bytes(golden.end() - 200 * 160 * 3, golden.end()));
  // A white background makes the clear right edge light.
  const Bytes flattened = read_file(work.path / "out" / "clear" / "picture.ppm");
  EXPECT_EQ(flattened[flattened.size() - 1], 255);

  // One picture: -o names its folder.  Its program is tessaline-prg's for the
  // same screen data, for the standard asked for.
  const ProgramRun single = convert({"frame.ppm", "-o", "single", "--ntsc"}, work.path);
  EXPECT_EQ(single.exit_status, 0) << single.standard_error;
  expect_coffee_outputs(work.path / "single");
  for (const auto& [folder, standard] :
       {std::pair{"single", "--ntsc"}, std::pair{"out/frame", ""}}) {
    std::vector<std::string> arguments = {folder, "-o", "expected.prg"};
    if (*standard) arguments.push_back(standard);
    const ProgramRun prg = run_program(TESSALINE_PRG_PROGRAM, arguments, work.path);
    ASSERT_EQ(prg.exit_status, 0) << prg.standard_error;
    EXPECT_EQ(read_file(work.path / folder / "picture.prg"), read_file(work.path / "expected.prg"))
        << folder;
  }
  EXPECT_NE(read_file(work.path / "single" / "picture.prg"),
            read_file(work.path / "out" / "frame" / "picture.prg"))
      << "the NTSC program is the PAL one";
}

// Failures: one line each on standard error naming the file and why, exit
// status 1, and the other pictures still converted.
TEST(ConvertProgramWhole, FailuresNameTheFileAndTheOthersAreConverted) {
  TempFolder work;
  const Bytes png = encoded(big_photo(), ".png");
  write_file(work.path / "broken.png", Bytes(png.begin(), png.begin() + 200));
  write_file(work.path / "one.ppm", coffee_file());
  write_file(work.path / "two.ppm", coffee_file());
  const ProgramRun run = convert({"one.ppm", "broken.png", "two.ppm", "missing.jpg"}, work.path);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_NE(run.standard_error.find("broken.png: not a picture that can be read"),
            std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find("missing.jpg: cannot open: No such file or directory\n"),
            std::string::npos)
      << run.standard_error;
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 2)
      << run.standard_error;
  EXPECT_EQ(folder_entries(work.path),
            (std::vector<std::string>{"broken.png", "one", "one.ppm", "two", "two.ppm"}));
  expect_coffee_outputs(work.path / "one");
  expect_coffee_outputs(work.path / "two");
}

TEST(ConvertProgramWhole, OutputsThatCannotBeWritten) {
  TempFolder work;
  write_file(work.path / "frame.ppm", coffee_file());
  write_file(work.path / "plain", std::string("a file"));
  const ProgramRun under_file = convert({"frame.ppm", "-o", "plain/out"}, work.path);
  EXPECT_EQ(under_file.exit_status, 1);
  EXPECT_EQ(under_file.standard_error, "plain/out/: cannot write: Not a directory\n");

  // The converted picture would replace the input: refused, the input kept.
  fs::create_directory(work.path / "here");
  fs::copy_file(work.path / "frame.ppm", work.path / "here" / "picture.ppm");
  const ProgramRun over_input = convert({"here/picture.ppm", "-o", "here"}, work.path);
  EXPECT_EQ(over_input.exit_status, 1);
  EXPECT_NE(over_input.standard_error.find("here/picture.ppm: would overwrite the picture"),
            std::string::npos)
      << over_input.standard_error;
  EXPECT_EQ(read_file(work.path / "here" / "picture.ppm"), coffee_file());
}

struct UsageCase {
  std::vector<std::string> arguments;
  const char* message;
};

TEST(ConvertProgram, BadUsageExitsWithStatus2) {
  const UsageCase cases[] = {
      {{}, "no PICTURE given"},
      {{"-e", "C", "x.png"}, "option -e takes A or B, not 'C'"},
      {{"--fit=zoom", "x.png"}, "option --fit takes crop, pad or stretch, not 'zoom'"},
      {{"--scale", "0", "x.png"}, "option --scale takes 1 to 16, not '0'"},
      {{"--background=pink", "x.png"}, "option --background takes #rrggbb, black or white"},
      {{"--jobs", "many", "x.png"}, "option --jobs takes 1 to 1024, not 'many'"},
      {{"--threads=some", "x.png"}, "option --threads takes 0 to 1024, not 'some'"},
      {{"--colour", "x.png"}, "unknown option '--colour'"},
  };
  TempFolder work;
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.message);
    const ProgramRun run = convert(c.arguments, work.path);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.standard_error.rfind(std::string("tessaline-convert: ") + c.message, 0), 0u)
        << run.standard_error;
    EXPECT_NE(run.standard_error.find("--help"), std::string::npos);
  }
  EXPECT_TRUE(folder_entries(work.path).empty());
  const ProgramRun help = convert({"--help"}, work.path);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.standard_output.rfind("Usage: tessaline-convert", 0), 0u);
  const ProgramRun version = convert({"-V"}, work.path);
  EXPECT_EQ(version.standard_output, std::string("tessaline-convert ") + TESSALINE_VERSION + "\n");
}

}  // namespace
}  // namespace tessaline::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (VIPS_INIT(argv[0]) != 0) return 1;
  const int status = RUN_ALL_TESTS();
  vips_shutdown();
  return status;
}
