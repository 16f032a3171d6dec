// The built program, run end to end on hostile and edge inputs in a folder that
// already holds an earlier run's outputs.  Every case checks the exit status,
// that nothing goes to standard output, that standard error is empty or exactly
// the 80 progress lines, and every entry of the folder afterwards: outputs the
// run completed hold the reference bytes of tests/data/golden.sha256, every
// other earlier file is byte-for-byte as it was, and no temporary file is left.
//
// Cases are either refusals, which end before the conversion and take
// milliseconds, or cases that run a whole conversion (suite
// HostileInputWholeConversion; each costs one full conversion of
// tests/data/coffee.ppm).  Each converting case also feeds the reader a
// different header that must still be accepted, so the acceptance of those
// headers costs no extra conversion.  Whole conversions run in optimised builds
// only: Release, and the sanitizer build, whose checks they exercise most.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/address_sanitizer.h"
#include "tessaline/screen.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Under AddressSanitizer an address-space limit would stop the program
// before main.
using tools::ADDRESS_SANITIZER;

constexpr std::uint64_t SMALL_MEMORY = 64u << 20;
constexpr std::size_t COFFEE_HEADER = 15;  // "P6\n168 160\n255\n"

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes& coffee_pixels() {
  static const Bytes pixels = [] {
    const Bytes file = read_file(fs::path(TESSALINE_TEST_DATA) / "coffee.ppm");
    return Bytes(file.begin() + COFFEE_HEADER, file.end());
  }();
  return pixels;
}

// The coffee picture's pixels behind the given header text.
Bytes coffee_with(const std::string& header) { return bytes_of(header) + coffee_pixels(); }

// Bytes of a string literal, NUL bytes included.
template <std::size_t N>
Bytes literal(const char (&text)[N]) {
  return Bytes(text, text + N - 1);
}

// A comment line of the given length, its line feed not counted.
std::string comment_line(std::size_t length) {
  std::string line(length, 'c');
  line[0] = '#';
  return line + "\n";
}

Bytes repeated(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

// Digests of the outputs of edition A for coffee, by file name.
const std::map<std::string, std::string>& coffee_digests() {
  static const std::map<std::string, std::string> digests = [] {
    std::map<std::string, std::string> result;
    for (const auto& [name, digest] : golden_digests())
      if (name.starts_with("coffee-A/")) result[name.substr(9)] = digest;
    return result;
  }();
  return digests;
}

const std::vector<std::string> SCREEN_FILES(SCREEN_FILE_NAMES.begin(), SCREEN_FILE_NAMES.end());

Bytes earlier_content(const std::string& name) { return bytes_of("earlier run's " + name + "\n"); }

struct Case {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, Bytes>> inputs;       // files written before the run
  std::vector<std::string> folders;                        // folders made before the run
  std::vector<std::pair<std::string, std::string>> links;  // symbolic links: name, target
  // Inputs grown to this length with a hole, so that a huge file costs no disk.
  std::vector<std::pair<std::string, std::uintmax_t>> sparse_lengths;
  int exit_status = 1;
  bool converts = false;  // standard error holds the progress lines
  std::vector<std::string>
      completed;  // outputs the run must complete, the preview as "preview.ppm"
  std::string preview_file = "preview.ppm";  // the preview's earlier file in the folder
  std::optional<std::uint64_t> file_size_limit;
  bool small_memory = false;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Runs the case in a fresh folder holding an earlier run's outputs and checks
// everything the run leaves behind.
void check_case(const Case& c) {
  TempFolder folder;
  const fs::path& work = folder.path;
  for (const auto& [name, bytes] : c.inputs) write_file(work / name, bytes);
  for (const std::string& name : c.folders) fs::create_directory(work / name);
  for (const auto& [name, target] : c.links) fs::create_symlink(target, work / name);
  for (const auto& [name, length] : c.sparse_lengths) fs::resize_file(work / name, length);
  std::vector<std::string> outputs = SCREEN_FILES;
  outputs.insert(outputs.begin(), c.preview_file);
  std::map<std::string, Bytes> earlier;
  for (const std::string& name : outputs) {
    if (fs::exists(work / name)) continue;
    earlier[name] = earlier_content(name);
    write_file(work / name, earlier[name]);
  }
  const std::vector<std::string> before = folder_entries(work);

  RunOptions options;
  options.file_size_limit = c.file_size_limit;
  if (c.small_memory && !ADDRESS_SANITIZER) options.memory_limit = SMALL_MEMORY;
  const ProgramRun run = run_program(TESSALINE_PROGRAM, c.arguments, work, options);

  EXPECT_EQ(run.exit_status, c.exit_status);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, c.converts ? progress_lines() : "");

  // The same entries as before: outputs replace their earlier files in place,
  // and nothing else (no temporary "<target>.tmp-<digits>") is left.
  EXPECT_EQ(folder_entries(work), before);
  for (const std::string& name : folder_entries(work))
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;

  const mode_t mask = umask(0);
  umask(mask);
  for (const std::string& name : c.folders) {
    EXPECT_TRUE(fs::is_directory(work / name)) << name;
    EXPECT_TRUE(fs::is_empty(work / name)) << name;
  }
  if (c.sparse_lengths.empty()) {
    for (const auto& [name, bytes] : c.inputs) EXPECT_EQ(read_file(work / name), bytes) << name;
  }
  for (const auto& [name, length] : c.sparse_lengths) EXPECT_EQ(fs::file_size(work / name), length);
  for (const auto& [name, bytes] : earlier) {
    const std::string output = name == c.preview_file ? "preview.ppm" : name;
    const bool completed =
        std::find(c.completed.begin(), c.completed.end(), output) != c.completed.end();
    if (!completed) {
      EXPECT_EQ(read_file(work / name), bytes) << name << " changed";
      continue;
    }
    EXPECT_EQ(sha256_hex(read_file(work / name)), coffee_digests().at(output)) << name;
    struct stat info {};
    ASSERT_EQ(stat((work / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << name << ": not a plain create's permissions";
  }
  for (const std::string& name : c.completed)
    EXPECT_TRUE(earlier.count(name == "preview.ppm" ? c.preview_file : name))
        << name << " is expected but was no earlier file";
}

const std::string VALID = "P6\n168 160\n255\n";
const std::vector<std::string> ARGUMENTS = {"in", "preview"};

using Inputs = std::vector<std::pair<std::string, Bytes>>;

// A refusal: exit status 1, nothing printed, nothing written.
Case refused(std::string name, Inputs inputs, std::vector<std::string> arguments = ARGUMENTS) {
  Case c;
  c.name = std::move(name);
  c.arguments = std::move(arguments);
  c.inputs = std::move(inputs);
  return c;
}

// A refusal that must need little memory: the run gets a 64 MB address space
// (except under AddressSanitizer).
Case refused_small(std::string name, Inputs inputs) {
  Case c = refused(std::move(name), std::move(inputs));
  c.small_memory = true;
  return c;
}

// A run that converts and then completes the given outputs.
Case converting(std::string name, Inputs inputs, int exit_status,
                std::vector<std::string> completed) {
  Case c = refused(std::move(name), std::move(inputs));
  c.exit_status = exit_status;
  c.converts = true;
  c.completed = std::move(completed);
  return c;
}

Case with_sparse_length(Case c, std::string name, std::uintmax_t length) {
  c.sparse_lengths.emplace_back(std::move(name), length);
  return c;
}

Case with_folder(Case c, std::string folder) {
  c.folders.push_back(std::move(folder));
  return c;
}

Case with_file_size_limit(Case c, std::uint64_t limit) {
  c.file_size_limit = limit;
  return c;
}

std::vector<Case> refusals() {
  const Bytes coffee = coffee_with(VALID);
  const Bytes grey = bytes_of("P5\n168 160\n255\n") + repeated(26880, 90);
  const std::string comment_80 = comment_line(80);
  const std::string comment_100 = comment_line(100);
  return {
      refused("NoArguments", {{"in.ppm", coffee}}, {}),
      refused("OneArgument", {{"in.ppm", coffee}}, {"in"}),
      refused("ThreeArguments", {{"in.ppm", coffee}}, {"in", "preview", "extra"}),
      refused("MissingInput", {}),
      refused("MissingInputOtherNamePresent", {{"in.ppm", coffee}}, {"other", "preview"}),
      refused("TruncatedPixelData", {{"in.ppm", Bytes(coffee.begin(), coffee.end() - 10)}}),
      refused("OneByteShort", {{"in.ppm", Bytes(coffee.begin(), coffee.end() - 1)}}),
      refused("HeaderWithoutPixelData", {{"in.ppm", bytes_of(VALID)}}),
      refused("HeaderWithoutMaximumLine", {{"in.ppm", bytes_of("P6\n168 160\n")}}),
      // Mended: samples are one byte, so a 16-bit or other maximum is refused
      // rather than converted into a garbled picture.
      refused("SixteenBitPicture",
              {{"in.ppm", bytes_of("P6\n168 160\n65535\n") + repeated(2 * 168 * 160 * 3, 7)}}),
      refused("MaximumValue100", {{"in.ppm", coffee_with("P6\n168 160\n100\n")}}),
      refused("EmptyFile", {{"in.ppm", {}}}),
      // The next line, the first pixel bytes up to a line feed, is taken as the
      // maximum value, so the pixel data are a little short.
      refused("ThreeNumbersOnSizeLine", {{"in.ppm", coffee_with("P6\n168 160 255\n")}}),
      refused("OneNumberOnSizeLine", {{"in.ppm", coffee_with("P6\n168\n255\n")}}),
      refused_small("HugeSize", {{"in.ppm", coffee_with("P6\n4000000000 4000000000\n255\n")}}),
      refused_small("HugeHeight", {{"in.ppm", coffee_with("P6\n168 4294967295\n255\n")}}),
      refused_small("HugeGrey", {{"in.pgm", bytes_of("P5\n100000 100000\n255\n")}}),
      refused_small("HugeFourByte", {{"in.pfm", bytes_of("P7\n65536 65536\n255\n")}}),
      // Mended: the file is as long as its header says, so only the size
      // limit, read from the header, keeps it from being read.
      with_sparse_length(refused_small("HugeSizeOfTheFilesLength",
                                       {{"in.ppm", bytes_of("P6\n40000 40000\n255\n")}}),
                         "in.ppm", 19 + std::uintmax_t{40000} * 40000 * 3),
      refused_small("NegativeSize", {{"in.ppm", coffee_with("P6\n-1 -1\n255\n")}}),
      refused_small("NegativeWidth", {{"in.ppm", coffee_with("P6\n-168 160\n255\n")}}),
      refused_small("ZeroWidthHugeHeight", {{"in.ppm", bytes_of("P6\n0 4294967295\n255\n")}}),
      refused("CrLineEnds", {{"in.ppm", coffee_with("P6\r\n168 160\r\n255\r\n")}}),
      refused("HeaderOnOneLine", {{"in.ppm", coffee_with("P6 168 160 255\n")}}),
      // The 80th character begins the next line, which is taken as the size line.
      refused("Comment80", {{"in.ppm", coffee_with("P6\n" + comment_80 + "168 160\n255\n")}}),
      refused("Comment100", {{"in.ppm", coffee_with("P6\n" + comment_100 + "168 160\n255\n")}}),
      refused("NulInFirstLine", {{"in.ppm", literal("P6\0x\n168 160\n255\n") + coffee_pixels()}}),
      refused("NulAfterMagic", {{"in.ppm", literal("P6\0\n168 160\n255\n") + coffee_pixels()}}),
      refused("EmptyLineBeforeSize", {{"in.ppm", coffee_with("P6\n\n168 160\n255\n")}}),
      refused("ZeroSizes", {{"in.ppm", bytes_of("P6\n0 0\n255\n")}}),
      refused("ZeroWidth", {{"in.ppm", bytes_of("P6\n0 160\n255\n")}}),
      refused("ZeroHeight", {{"in.ppm", bytes_of("P6\n168 0\n255\n")}}),
      refused("Width169", {{"in.ppm", coffee_with("P6\n169 160\n255\n") + repeated(480, 7)}}),
      refused("Height161", {{"in.ppm", coffee_with("P6\n168 161\n255\n") + repeated(504, 7)}}),
      refused("SameBytesOtherShape", {{"in.ppm", coffee_with("P6\n160 168\n255\n")}}),
      refused("GreyOfRightSize", {{"in.pgm", grey}}),
      refused("FourByteOfRightSize",
              {{"in.pfm", bytes_of("P7\n168 160\n255\n") + repeated(107520, 90)}}),
      // The grey picture is found first and refused for its kind.
      refused("GreyAndRgbPresent", {{"in.pgm", grey}, {"in.ppm", coffee}}),
      refused("GreyMagicUnderPpm", {{"in.ppm", grey}}),
      refused("RgbMagicUnderPfm", {{"in.pfm", coffee}}),
      refused("PlainTextPpm", {{"in.ppm", bytes_of("P3\n168 160\n255\n0 0 0\n")}}),
      with_folder(refused("InputIsFolder", {}), "in.ppm"),
  };
}

// Each converts coffee once; see the header comment.
std::vector<Case> conversions() {
  const std::string comment_79 = comment_line(79);
  const std::vector<std::string> screen = SCREEN_FILES;
  std::vector<std::string> all = screen;
  all.insert(all.begin(), "preview.ppm");
  // The longest name a plain create takes, 255 characters with ".ppm".
  const std::string long_name(251, 'p');
  Case long_preview = converting("LongPreviewName", {{"in.ppm", coffee_with(VALID)}}, 0, all);
  long_preview.arguments = {"in", long_name};
  long_preview.preview_file = long_name + ".ppm";
  Case preview_folder_missing = converting(
      "PreviewFolderMissing",
      {{"in.ppm", coffee_with("P6\n# Created by GIMP version 2.10.34 PNM plug-in\n168 160\n"
                              "# after the size\n255\n")}},
      0, screen);
  preview_folder_missing.arguments = {"in", "missing/preview"};
  Case preview_replacing_input =
      converting("PreviewWouldReplaceTheInput", {{"in.ppm", coffee_with(VALID)}}, 0, screen);
  preview_replacing_input.arguments = {"in", "in"};
  preview_replacing_input.preview_file = "in.ppm";
  Case preview_replacing_input_by_link = preview_replacing_input;
  preview_replacing_input_by_link.name = "PreviewWouldReplaceTheInputThroughALinkedFolder";
  preview_replacing_input_by_link.arguments = {"in", "here/in"};
  preview_replacing_input_by_link.links = {{"here", "."}};
  return {
      // Every earlier screen file replaced, the preview folder missing; the
      // header as GIMP writes it, with a further comment.
      preview_folder_missing,
      // Mended: a preview that would replace the picture just read, by its
      // name or through a linked folder, is skipped like any preview that
      // cannot be written, and the picture is kept.
      preview_replacing_input,
      preview_replacing_input_by_link,
      // The temporary file beside it must still have a valid name.
      long_preview,
      // A file too big for the disk: the preview fails silently and keeps its
      // earlier content; the screen files fit.  The header has a comment of 79
      // characters, which is skipped whole.
      with_file_size_limit(
          converting("PreviewDoesNotFit",
                     {{"in.ppm", coffee_with("P6\n" + comment_79 + "168 160\n255\n")}}, 0, screen),
          4000),
      // Not even bitmap.bin fits: it and every later file keep their earlier
      // content, although colour.bin and the register files would fit.  A
      // folder named in.pgm is passed over.
      with_folder(with_file_size_limit(
                      converting("FullDisk", {{"in.ppm", coffee_with(VALID)}}, 1, {}), 2000),
                  "in.pgm"),
      // A folder with a screen file's name stops the writing there.  Carriage
      // returns after the size and the maximum value are part of ignored text.
      with_folder(converting("BitmapIsFolder", {{"in.ppm", coffee_with("P6\n168 160\r\n255\r\n")}},
                             1, {"preview.ppm"}),
                  "bitmap.bin"),
      // Bytes after the last pixel are ignored.
      with_folder(converting("ColourIsFolder",
                             {{"in.ppm", coffee_with(VALID) + bytes_of("trailing bytes\n")}}, 1,
                             {"preview.ppm", "bitmap.bin"}),
                  "colour.bin"),
      // The grey file exists but holds an RGB magic, so it is passed over.
      with_folder(
          converting("Register900eIsFolder",
                     {{"in.pgm", coffee_with("P6\n4 4\n255\n")}, {"in.ppm", coffee_with(VALID)}}, 1,
                     {"preview.ppm", "bitmap.bin", "colour.bin"}),
          "900e.bin"),
      // A tab separates the numbers of the size line.
      with_folder(
          converting("Register900fIsFolder", {{"in.ppm", coffee_with("P6\n168\t160\n255\n")}}, 1,
                     {"preview.ppm", "bitmap.bin", "colour.bin", "900e.bin"}),
          "900f.bin"),
  };
}

struct HostileInput : ::testing::TestWithParam<Case> {};
TEST_P(HostileInput, Refused) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return info.param.name; });

struct HostileInputWholeConversion : ::testing::TestWithParam<Case> {};
TEST_P(HostileInputWholeConversion, Outputs) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, HostileInputWholeConversion, ::testing::ValuesIn(conversions()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessaline::testing
