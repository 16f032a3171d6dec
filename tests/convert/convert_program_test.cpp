// tessaline-convert end to end: pictures of many kinds and sizes in, a folder
// of outputs each, the messages and exit statuses of what goes wrong.  The
// fixtures are made here, with libvips, from the bundled picture.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

  // --d64 adds picture.d64 to the folder: the disk tessaline-prg makes of
  // the same program.
  const ProgramRun disk = convert({"frame.ppm", "-o", "disk", "--ntsc", "--d64"}, work.path);
  EXPECT_EQ(disk.exit_status, 0) << disk.standard_error;
  std::vector<std::string> with_disk = OUTPUTS;
  with_disk.insert(with_disk.begin() + 4, "picture.d64");
  EXPECT_EQ(folder_entries(work.path / "disk"), with_disk);
  EXPECT_EQ(read_file(work.path / "disk" / "picture.prg"),
            read_file(work.path / "single" / "picture.prg"));
  const ProgramRun prg =
      run_program(TESSALINE_PRG_PROGRAM, {"disk", "--ntsc", "-o", "picture.d64"}, work.path);
  ASSERT_EQ(prg.exit_status, 0) << prg.standard_error;
  EXPECT_EQ(read_file(work.path / "disk" / "picture.d64"), read_file(work.path / "picture.d64"));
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

// The decoding program is run from the converting program's own folder (or
// its install place) alone: a copy of tessaline-convert without it converts
// a plain 168 x 160 PPM, and for any other picture says once that it is
// missing, never running a program of that name from PATH or the working
// folder.
TEST(ConvertProgramWhole, WithoutItsDecoderOnlyAPlainPpmConverts) {
  TempFolder work;
  const fs::path alone = work.path / "alone";
  const fs::path on_path = work.path / "on-path";
  fs::create_directories(alone);
  fs::create_directories(on_path);
  fs::copy_file(TESSALINE_CONVERT_PROGRAM, alone / "tessaline-convert");
  for (const fs::path& folder : {on_path, work.path}) {
    const fs::path impostor = folder / "tessaline-convert-decoder";
    write_file(impostor, "#!/bin/sh\ntouch '" + (work.path / "impostor-ran").string() + "'\n");
    fs::permissions(impostor, fs::perms::owner_all);
  }
  write_file(work.path / "frame.ppm", coffee_file());
  write_file(work.path / "clear.png", png_with_alpha());
  const char* path = std::getenv("PATH");
  const std::string old_path = path ? path : "";
  setenv("PATH", (on_path.string() + ":.:" + old_path).c_str(), 1);
  const ProgramRun run = run_program((alone / "tessaline-convert").string(),
                                     {"-q", "frame.ppm", "clear.png"}, work.path);
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(run.exit_status, 1);
  // One line, naming where it was looked for first: beside the program.
  const std::string message =
      "clear.png: cannot decode it: tessaline-convert-decoder, which decodes every picture but a "
      "plain 168 x 160 PPM, is not installed (not at " +
      (fs::canonical(alone) / "tessaline-convert-decoder").string() + " nor ";
  EXPECT_EQ(run.standard_error.rfind(message, 0), 0u) << run.standard_error;
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
      << run.standard_error;
  EXPECT_FALSE(fs::exists(work.path / "impostor-ran"));
  EXPECT_FALSE(fs::exists(work.path / "clear"));
  expect_coffee_outputs(work.path / "frame");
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

// The outputs of a folder, by name.
std::map<std::string, Bytes> output_set(const fs::path& folder) {
  std::map<std::string, Bytes> set;
  for (const std::string& name : OUTPUTS) set[name] = read_file(folder / name);
  return set;
}

// Each refusal is one line naming what would be replaced or followed, comes
// before any picture is converted, and writes nothing where it was refused.
struct RefusalCase {
  const char* what;
  void (*make)(const fs::path& work);
  std::vector<std::string> arguments;
  const char* message;
  std::vector<std::string> entries;     // the work folder's afterwards
  std::vector<std::string> left_alone;  // folders whose entries are the same afterwards
  std::vector<std::string> converted;   // folders of the other pictures, converted
};

const RefusalCase REFUSAL_CASES[] = {
    {"the preview would replace the picture",
     [](const fs::path& work) { write_file(work / "preview.png", png_with_alpha()); },
     {"-o", ".", "preview.png"},
     "./preview.png: would overwrite the picture preview.png, not written",
     {"preview.png"},
     {},
     {}},
    {"one picture's output is another's input, found before either is converted",
     [](const fs::path& work) {
       write_file(work / "one.ppm", coffee_file());
       fs::create_directory(work / "one");
       write_file(work / "one" / "picture.ppm", coffee_file());
     },
     {"one.ppm", "one/picture.ppm"},
     "one/picture.ppm: would overwrite the picture one/picture.ppm, not written",
     {"one", "one.ppm", "picture"},
     {"one"},
     {"picture"}},
    {"a picture without an extension would be its own folder",
     [](const fs::path& work) { write_file(work / "photo", coffee_file()); },
     {"photo"},
     "photo: its output folder photo/ would be the picture itself (it has no extension: give -o "
     "FOLDER)",
     {"photo"},
     {},
     {}},
    {"a link stands in for the picture's folder here",
     [](const fs::path& work) {
       write_file(work / "photo.ppm", coffee_file());
       fs::create_directory(work / "elsewhere");
       fs::create_directory_symlink("elsewhere", work / "photo");
     },
     {"photo.ppm"},
     "photo: is a symbolic link, not followed",
     {"elsewhere", "photo", "photo.ppm"},
     {"elsewhere"},
     {}},
    {"a link stands in for a picture's folder in -o",
     [](const fs::path& work) {
       write_file(work / "a.ppm", coffee_file());
       write_file(work / "b.ppm", coffee_file());
       fs::create_directories(work / "out");
       fs::create_directory(work / "elsewhere");
       fs::create_directory_symlink("../elsewhere", work / "out" / "a");
     },
     {"-o", "out", "a.ppm", "b.ppm"},
     "out/a: is a symbolic link, not followed",
     {"a.ppm", "b.ppm", "elsewhere", "out"},
     {"elsewhere"},
     {"out/b"}},
};

TEST(ConvertProgramWhole, RefusalsComeBeforeAnythingIsWritten) {
  for (const RefusalCase& c : REFUSAL_CASES) {
    SCOPED_TRACE(c.what);
    TempFolder work;
    c.make(work.path);
    std::map<std::string, std::vector<std::string>> before;
    for (const std::string& folder : c.left_alone)
      before[folder] = folder_entries(work.path / folder);
    std::map<std::string, Bytes> inputs;
    for (const std::string& argument : c.arguments)
      if (fs::is_regular_file(work.path / argument))
        inputs[argument] = read_file(work.path / argument);

    const ProgramRun run = convert(c.arguments, work.path);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, std::string(c.message) + "\n");
    EXPECT_EQ(folder_entries(work.path), c.entries);
    for (const std::string& folder : c.left_alone)
      EXPECT_EQ(folder_entries(work.path / folder), before[folder]) << folder;
    for (const auto& [name, bytes] : inputs) EXPECT_EQ(read_file(work.path / name), bytes) << name;
    for (const std::string& folder : c.converted) expect_outputs(work.path / folder);
  }
}

// The edition B set in out/, the set an interrupted or failed edition A run
// must leave whole.
struct EarlierSet {
  TempFolder work;
  fs::path out = work.path / "out";
  std::map<std::string, Bytes> earlier;
  EarlierSet() {
    write_file(work.path / "frame.ppm", coffee_file());
    const ProgramRun first = convert({"-q", "-e", "B", "-o", "out", "frame.ppm"}, work.path);
    EXPECT_EQ(first.exit_status, 0) << first.standard_error;
    earlier = output_set(out);
  }
  ProgramRun convert_a(const RunOptions& options = {}) const {
    return run_program(TESSALINE_CONVERT_PROGRAM, {"-q", "-o", "out", "frame.ppm"}, work.path,
                       options);
  }
};

// A limit on the size of a file below picture.ppm's: the write that goes
// beyond it fails as on a full disk, or kills the program.
RunOptions small_files(bool killed = false) {
  RunOptions options;
  options.file_size_limit = 40000;
  options.killed_at_file_size_limit = killed;
  return options;
}

// A write that fails leaves the earlier set whole, with no leftover beside it.
TEST(ConvertProgramWhole, AFailedWriteLeavesTheEarlierSetWhole) {
  struct FailureCase {
    const char* what;
    void (*spoil)(const fs::path& out);
    RunOptions options;
    const char* message;
    std::vector<std::string> spoiled;  // the names no longer the earlier set's
  };
  const FailureCase cases[] = {
      {"a full disk",
       [](const fs::path&) {},
       small_files(),
       "out/picture.ppm: cannot write: File too large",
       {}},
      {"a folder where a file goes",
       [](const fs::path& out) {
         fs::remove(out / "picture.prg");
         fs::create_directories(out / "picture.prg" / "inside");
       },
       {},
       "out/picture.prg: is a folder, not replaced",
       {"picture.prg"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    EarlierSet set;
    c.spoil(set.out);
    const ProgramRun run = set.convert_a(c.options);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, std::string(c.message) + "\n");
    EXPECT_EQ(folder_entries(set.out), OUTPUTS);
    for (const std::string& name : OUTPUTS)
      if (std::find(c.spoiled.begin(), c.spoiled.end(), name) == c.spoiled.end()) {
        EXPECT_EQ(read_file(set.out / name), set.earlier.at(name)) << name;
      }
  }
}

// What a run killed on the way leaves: the folder still holds one whole set,
// and the next run into it puts back or removes every leftover, whether it
// then writes its own set or fails.
TEST(ConvertProgramWhole, ARunKilledOnTheWayLeavesOneWholeSet) {
  // The names of the leftovers, as an earlier run leaves them.
  const auto fresh = [](const std::string& name) { return ".tessaline-set-new-" + name; };
  const auto kept = [](const std::string& name) { return ".tessaline-set-old-" + name; };
  struct KillCase {
    const char* what;
    // Leaves the folder as a killed run would, given the edition A set.
    std::function<void(const fs::path& out, const std::map<std::string, Bytes>& next)> kill;
    bool next_run_fails;
    const char* absent_before = nullptr;  // a name the earlier set did not have
  };
  const KillCase cases[] = {
      {"killed by its own write, before any rename",
       [](const fs::path& out, const auto&) {
         const ProgramRun killed =
             run_program(TESSALINE_CONVERT_PROGRAM, {"-q", "-o", "out", "frame.ppm"},
                         out.parent_path(), small_files(true));
         EXPECT_EQ(killed.exit_status, -1) << "not killed";
         EXPECT_GT(folder_entries(out).size(), OUTPUTS.size()) << "nothing left over";
       },
       false},
      {"killed while writing, the next run failing too",
       [&](const fs::path& out, const auto& next) {
         write_file(out / fresh("bitmap.bin"), next.at("bitmap.bin"));
         write_file(out / fresh("900e.bin"), std::string("cut sho"));
       },
       true},
      {"killed while renaming, the next run failing",
       [&](const fs::path& out, const auto& next) {
         std::string journal;
         for (std::size_t i = 0; i < OUTPUTS.size(); ++i) {
           const std::string& name = OUTPUTS[i];
           journal += name + "\n";
           if (i < 3) {  // renamed into place, the earlier file kept aside
             fs::rename(out / name, out / kept(name));
             write_file(out / name, next.at(name));
           } else if (i == 3) {  // the earlier file kept aside, the new one not yet in place
             fs::rename(out / name, out / kept(name));
             write_file(out / fresh(name), next.at(name));
           } else {  // not reached
             write_file(out / fresh(name), next.at(name));
           }
         }
         write_file(out / ".tessaline-set-renaming", journal);
       },
       true},
      {"killed while renaming, a name new to the folder already in place",
       [&](const fs::path& out, const auto& next) {
         write_file(out / ".tessaline-set-renaming", OUTPUTS[0] + "\n" + OUTPUTS[1] + "\n");
         fs::rename(out / OUTPUTS[0], out / kept(OUTPUTS[0]));
         write_file(out / OUTPUTS[0], next.at(OUTPUTS[0]));
         write_file(out / OUTPUTS[1], next.at(OUTPUTS[1]));
       },
       true, "900f.bin"},
  };
  // The edition A set, as a run that is not stopped writes it.
  EarlierSet reference;
  ASSERT_EQ(reference.convert_a().exit_status, 0);
  const std::map<std::string, Bytes> next = output_set(reference.out);

  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.what);
    EarlierSet set;
    std::map<std::string, Bytes> expected = c.next_run_fails ? set.earlier : next;
    if (c.absent_before) {
      fs::remove(set.out / c.absent_before);
      expected.erase(c.absent_before);
    }
    c.kill(set.out, next);
    const ProgramRun run = set.convert_a(c.next_run_fails ? small_files() : RunOptions{});
    EXPECT_EQ(run.exit_status, c.next_run_fails ? 1 : 0) << run.standard_error;
    std::map<std::string, Bytes> left;
    for (const std::string& name : folder_entries(set.out)) left[name] = read_file(set.out / name);
    EXPECT_EQ(left, expected);
  }
}

// The folder's lock, taken as another run into it would take it.
struct HeldLock {
  int fd;
  explicit HeldLock(const fs::path& folder)
      : fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { close(fd); }
};

// Runs into one folder take turns: one waits while another writes, and one
// that writes for too long makes the other give up, the folder untouched.
TEST(ConvertProgramWhole, RunsIntoOneFolderTakeTurns) {
  EarlierSet set;
  {
    const HeldLock lock(set.out);
    const ProgramRun refused = set.convert_a();
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.standard_error,
              "out/: another run has been writing into it for 5 s; not written\n");
    EXPECT_EQ(folder_entries(set.out), OUTPUTS);
    EXPECT_EQ(output_set(set.out), set.earlier);
  }
  ProgramRun waited;
  {
    std::optional<HeldLock> lock(std::in_place, set.out);
    std::thread other([&] { waited = set.convert_a(); });
    // Long enough to convert the picture: it then waits for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(folder_entries(set.out), OUTPUTS);
    EXPECT_EQ(output_set(set.out), set.earlier);
    lock.reset();
    other.join();
  }
  EXPECT_EQ(waited.exit_status, 0) << waited.standard_error;
  EXPECT_EQ(folder_entries(set.out), OUTPUTS);
  expect_coffee_outputs(set.out);
}

// The crop is taken from the picture before it is fitted, and the adjustments
// are made before the conversion: picture.ppm is the picture converted.
TEST(ConvertProgramWhole, CropAndAdjustmentsComeBeforeTheConversion) {
  TempFolder work;
  const VImage photo = big_photo();
  write_file(work.path / "big.png", encoded(photo, ".png"));
  write_file(work.path / "frame.ppm", coffee_file());
  const ProgramRun crop = convert({"--crop=300,200,168,160", "-o", "crop", "big.png"}, work.path);
  ASSERT_EQ(crop.exit_status, 0) << crop.standard_error;
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> part(
      photo.extract_area(300, 200, 168, 160).write_to_memory(&size), g_free);
  const Bytes picture = read_file(work.path / "crop" / "picture.ppm");
  EXPECT_EQ(Bytes(picture.end() - 168 * 160 * 3, picture.end()),
            Bytes(static_cast<const std::uint8_t*>(part.get()),
                  static_cast<const std::uint8_t*>(part.get()) + size));

  const ProgramRun adjust = convert({"--brightness", "20", "--contrast=-10", "--saturation", "35",
                                     "--gamma=1.3", "-e", "B", "-o", "adjust", "frame.ppm"},
                                    work.path);
  ASSERT_EQ(adjust.exit_status, 0) << adjust.standard_error;
  const Result<Image> coffee = image_from_rgb(coffee_pixels(), 168, 160);
  const Result<Image> adjusted = adjust_picture(*coffee, {20, -10, 35, 130});
  ASSERT_TRUE(adjusted);
  EXPECT_NE(adjusted->pixels, coffee->pixels);
  EXPECT_EQ(read_file(work.path / "adjust" / "picture.ppm"), *image_file_bytes(*adjusted));
  const Result<ConvertedPicture> converted = convert_picture(*adjusted, Edition::B);
  const Result<ScreenFiles> files = screen_file_bytes(converted->screen);
  for (std::size_t i = 0; i < files->size(); ++i)
    EXPECT_EQ(read_file(work.path / "adjust" / SCREEN_FILE_NAMES[i]), (*files)[i])
        << SCREEN_FILE_NAMES[i];

  const ProgramRun outside = convert({"--crop", "600,0,100,100", "big.png"}, work.path);
  EXPECT_EQ(outside.exit_status, 1);
  EXPECT_EQ(outside.standard_error,
            "big.png: the crop 600,0,100,100 is not inside the 640 x 480 picture\n");
}

// The pixels of a PNG file, as RGB bytes.
Bytes png_pixels(const fs::path& path) {
  const VImage image = VImage::new_from_file(path.c_str());
  std::size_t size = 0;
  const std::unique_ptr<void, decltype(&g_free)> pixels(image.write_to_memory(&size), g_free);
  return Bytes(static_cast<const std::uint8_t*>(pixels.get()),
               static_cast<const std::uint8_t*>(pixels.get()) + size);
}

// --palette converts for the colours named or in a file and draws the preview
// in them; --palette b is -e B; a palette file that cannot be read is named
// with its line, exit status 1, before any picture is converted.
TEST(ConvertProgramWhole, ThePaletteOptionChoosesTheColoursDitheredAndShown) {
  TempFolder work;
  write_file(work.path / "frame.ppm", coffee_file());
  const ProgramRun edition = convert({"--palette=b", "-o", "b", "frame.ppm"}, work.path);
  ASSERT_EQ(edition.exit_status, 0) << edition.standard_error;
  const auto digests = golden_digests();
  for (const char* name : SCREEN_FILE_NAMES)
    EXPECT_EQ(sha256_hex(read_file(work.path / "b" / name)),
              digests.at(std::string("coffee-B/") + name));

  std::string vpl = "# VICE Palette file\n";
  for (const Rgb& c : PALETTE_VICE_PAL) {
    char line[16];
    std::snprintf(line, sizeof line, "%02X %02X %02X 0\n", c[0], c[1], c[2]);
    vpl += line;
  }
  write_file(work.path / "vice.vpl", vpl);
  const Result<Image> picture = image_read((TEST_DATA / "coffee").string());
  ASSERT_TRUE(picture);
  const Result<ConvertedPicture> expected = convert_picture(*picture, {PALETTE_VICE_PAL});
  ASSERT_TRUE(expected);
  for (const char* palette : {"vice-pal", "vice.vpl"}) {
    SCOPED_TRACE(palette);
    const ProgramRun run = convert({"--palette", palette, "-o", "out", "frame.ppm"}, work.path);
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    const Result<ScreenData> screen = read_screen_files(work.path / "out");
    ASSERT_TRUE(screen.ok());
    EXPECT_EQ(screen_file_bytes(screen.value).value, screen_file_bytes(expected->screen).value);
    EXPECT_EQ(png_pixels(work.path / "out" / "preview.png"), expected->preview.pixels);
    fs::remove_all(work.path / "out");
  }

  write_file(work.path / "short.txt", std::string("#000000\n#ffffff\n"));
  const ProgramRun bad = convert({"--palette", "short.txt", "-o", "out", "frame.ppm"}, work.path);
  EXPECT_EQ(bad.exit_status, 1);
  expect_one_line_message(bad, "tessaline-convert",
                          "short.txt, line 2: a palette has 16 colours: 2 colours found");
  EXPECT_FALSE(fs::exists(work.path / "out"));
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
      {{"--palette=", "x.png"}, "option --palette needs a name or a file"},
      {{"--threads=some", "x.png"}, "option --threads takes 0 to 1024, not 'some'"},
      {{"--colour", "x.png"}, "unknown option '--colour'"},
      {{"--crop=1,2,3", "x.png"}, "option --crop takes X,Y,WIDTH,HEIGHT in pixels, not '1,2,3'"},
      {{"--crop", "0,0,0,5", "x.png"}, "option --crop takes X,Y,WIDTH,HEIGHT in pixels"},
      {{"--brightness=101", "x.png"}, "option --brightness takes -100 to 100, not '101'"},
      {{"--saturation", "--5", "x.png"}, "option --saturation takes -100 to 100, not '--5'"},
      {{"--gamma=0.2", "x.png"}, "option --gamma takes 0.25 to 4, not '0.2'"},
      {{"--gamma=1.255", "x.png"}, "option --gamma takes 0.25 to 4, not '1.255'"},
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
