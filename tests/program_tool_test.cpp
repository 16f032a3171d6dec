// The tessaline-prg program: its output, report, messages and exit statuses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;

// Runs the tessaline-prg executable in a temporary folder and checks its exit status, both output
// streams and the files it leaves behind. Every run goes through prg, which passes that folder on,
// so relative names such as out.prg can be looked up there afterwards. The expected bytes and
// report come from calling the library directly on the same screen, so these tests cover the
// command line around the library and not the generated code. Failing runs are held to a single
// message and no output file.
ProgramRun prg(const std::vector<std::string>& arguments, const fs::path& folder) {
  return run_program(TESSALINE_PRG_PROGRAM, arguments, folder);
}

// Inside this namespace testing:: means tessaline::testing, not GoogleTest's own, so the call
// reaches the shared helper and not this function again.
void expect_one_line_message(const ProgramRun& run, const std::string& message) {
  testing::expect_one_line_message(run, "tessaline-prg", message);
}

// The file is the library's program for the standard asked for, and
// --report prints the library's report; nothing else is written.
TEST(PrgProgram, WritesTheProgramForEachStandard) {
  const Result<ScreenData> read = read_screen_files(GOLDEN / "gradient-B");
  ASSERT_TRUE(read.ok());
  struct Run {
    std::vector<std::string> options;
    VideoStandard standard;
    bool report;
  };
  const Run runs[] = {{{"-o", "out.prg"}, VideoStandard::pal, false},
                      {{"--d64", "-o", "out.prg"}, VideoStandard::pal, false},
                      {{"-no", "out.prg"}, VideoStandard::ntsc, false},
                      {{"--ntsc", "--report", "--output=out.prg"}, VideoStandard::ntsc, true},
                      {{"-nro", "out.prg"}, VideoStandard::ntsc, true}};
  for (const Run& r : runs) {
    TempFolder work;
    std::vector<std::string> arguments = r.options;
    arguments.push_back((GOLDEN / "gradient-B").string());
    const ProgramRun run = prg(arguments, work.path);
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    const Result<VicProgram> expected = make_vic_program(read.value, r.standard);
    ASSERT_TRUE(expected.ok());
    const bool disk = r.options[0] == "--d64";
    EXPECT_EQ(read_file(work.path / "out.prg"),
              disk ? disk_image(expected->bytes, "out", "TESSALINE").value : expected->bytes);
    EXPECT_EQ(run.standard_output, r.report ? program_report_text(expected->report) : "");
    EXPECT_EQ(folder_entries(work.path), std::vector<std::string>{"out.prg"});
  }
}

TEST(PrgProgram, BadUsageExitsWithStatus2AndSaysWhy) {
  struct UsageCase {
    std::vector<std::string> arguments;
    const char* message;
  };
  // A missing value (-o at the end) and an empty one (--output=) give different messages.
  const UsageCase cases[] = {
      {{"-o", "out.prg"}, "no FOLDER given"},
      {{"."}, "no output file given (-o FILE)"},
      {{"one", "two", "-o", "x"}, "one FOLDER only, got 'two' as well"},
      {{"--pal", "."}, "unknown option '--pal'"},
      {{".", "-o"}, "option -o needs a value"},
      {{"--output=", "."}, "option --output needs a file name"},
      {{"--ntsc=yes", "."}, "option --ntsc takes no value"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.message);
    TempFolder work;
    const ProgramRun run = prg(c.arguments, work.path);
    EXPECT_EQ(run.exit_status, 2);
    expect_one_line_message(run, c.message);
    EXPECT_NE(run.standard_error.find("--help"), std::string::npos);
    EXPECT_TRUE(folder_entries(work.path).empty());
  }
}

TEST(PrgProgram, HelpAndVersionGoToStandardOutput) {
  TempFolder work;
  const ProgramRun help = prg({"--help"}, work.path);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.standard_output.rfind("Usage: tessaline-prg [OPTIONS] FOLDER -o FILE\n", 0), 0u);
  for (const char* documented : {"--output", "--ntsc", "--d64", "--report", "--version"})
    EXPECT_NE(help.standard_output.find(documented), std::string::npos) << documented;
  const ProgramRun version = prg({"-V"}, work.path);
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.standard_output, "tessaline-prg " TESSALINE_VERSION "\n");
}

// Bad screen data and a failed write: status 1, the messages of
// tessaline-view, and no program file.
TEST(PrgProgram, BadDataOrAFailedWriteExitsWithStatus1) {
  TempFolder work;
  const fs::path screen = work.path / "screen";
  fs::create_directory(screen);
  for (const char* name : SCREEN_FILE_NAMES)
    fs::copy_file(GOLDEN / "coffee-A" / name, screen / name);
  std::vector<std::uint8_t> bytes = read_file(screen / "900f.bin");
  bytes[12] &= 0xF7;
  write_file(screen / "900f.bin", bytes);
  const ProgramRun reverse = prg({"screen", "-o", "out.prg"}, work.path);
  EXPECT_EQ(reverse.exit_status, 1);
  expect_one_line_message(reverse, "screen/900f.bin: byte 12 asks for reverse display");

  fs::remove(screen / "colour.bin");
  const ProgramRun missing = prg({"screen", "-o", "out.prg"}, work.path);
  EXPECT_EQ(missing.exit_status, 1);
  expect_one_line_message(missing, "screen/colour.bin: cannot open: No such file or directory");

  const ProgramRun unwritable =
      prg({(GOLDEN / "coffee-A").string(), "-o", "missing/out.prg"}, work.path);
  EXPECT_EQ(unwritable.exit_status, 1);
  expect_one_line_message(unwritable,
                          "missing/out.prg: cannot write the program: No such file or directory");
  EXPECT_EQ(folder_entries(work.path), std::vector<std::string>{"screen"});
}

// What the program cannot do right is refused with status 1, a message
// naming the file (and the byte), no program written and the inputs as
// they were: colour-RAM values above 15, $900E volume bits, an output that
// is one of the input files, an input that is not a regular file (a FIFO,
// refused before it is opened: a read would wait for a writer).
TEST(PrgProgram, RefusesWhatItCannotShowOrWouldOverwrite) {
  struct Refusal {
    const char* name;
    void (*spoil)(const fs::path& screen);
    std::vector<std::string> output;
    const char* message;
  };
  const Refusal refusals[] = {
      {"colour RAM above 15",
       [](const fs::path& screen) {
         std::vector<std::uint8_t> bytes = read_file(screen / "colour.bin");
         bytes[1000] = 0x1F;
         write_file(screen / "colour.bin", bytes);
       },
       {"-o", "out.prg"},
       "screen/colour.bin: byte 1000 (31) is above 15, which the program cannot show"},
      {"volume bits",
       [](const fs::path& screen) {
         std::vector<std::uint8_t> bytes = read_file(screen / "900e.bin");
         bytes[79] |= 0x01;
         write_file(screen / "900e.bin", bytes);
       },
       {"-o", "out.prg"},
       ""},
      {"output is an input",
       [](const fs::path&) {},
       {"-o", "screen/900f.bin"},
       "screen/900f.bin: would overwrite the screen data file screen/900f.bin, not written"},
      {"FIFO",
       [](const fs::path& screen) {
         fs::remove(screen / "bitmap.bin");
         ASSERT_EQ(mkfifo((screen / "bitmap.bin").c_str(), 0600), 0);
       },
       {"-o", "out.prg"},
       "screen/bitmap.bin: is not a regular file"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    TempFolder work;
    const fs::path screen = work.path / "screen";
    fs::create_directory(screen);
    for (const char* name : SCREEN_FILE_NAMES)
      fs::copy_file(GOLDEN / "coffee-A" / name, screen / name);
    r.spoil(screen);
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const char* name : SCREEN_FILE_NAMES) {
      if (fs::is_regular_file(screen / name)) inputs.push_back(read_file(screen / name));
    }
    std::vector<std::string> arguments = r.output;
    arguments.push_back("screen");
    const ProgramRun run = prg(arguments, work.path);
    EXPECT_EQ(run.exit_status, 1);
    const std::string volume = "screen/900e.bin: byte 79 (" +
                               std::to_string(read_file(screen / "900e.bin")[79]) +
                               ") sets volume bits, which the program cannot show";
    expect_one_line_message(run, *r.message ? r.message : volume);
    EXPECT_EQ(folder_entries(work.path), std::vector<std::string>{"screen"});
    std::size_t n = 0;
    for (const char* name : SCREEN_FILE_NAMES) {
      if (fs::is_regular_file(screen / name)) {
        EXPECT_EQ(read_file(screen / name), inputs[n++]);
      }
    }
  }
}

}  // namespace
}  // namespace tessaline::testing
