// The tessaline-view program: its pictures, messages and exit statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tessaline/screen.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

namespace fs = std::filesystem;

// Relative names in the arguments, such as "out.ppm" or "screen", are resolved in `folder`, which
// is why the tests look there for what a run left.
ProgramRun view(const std::vector<std::string>& arguments, const fs::path& folder) {
  return run_program(TESSALINE_VIEW_PROGRAM, arguments, folder);
}

// The 168 x 160 picture file that columns 0..167 of a preview file make.
std::vector<std::uint8_t> picture_file(const std::vector<std::uint8_t>& preview_file) {
  // These 15 bytes (3 + 8 + 4) are the header expected in front of the program's 168 x 160
  // picture.
  const std::string header = "P6\n168 160\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (std::size_t y = 0; y < 160; ++y) {
    // A preview has a 15-byte header too, then rows of 600 bytes, 200 pixels of 3 bytes. Row 1
    // thus starts at byte 615; its first 504 bytes are columns 0..167, and the 96 bytes after them
    // are left out. The preview must hold all 160 rows, as nothing here checks its length.
    const auto row = preview_file.begin() + static_cast<std::ptrdiff_t>(15 + 600 * y);
    bytes.insert(bytes.end(), row, row + 3 * 168);
  }
  return bytes;
}

// Each golden conversion drawn twice: to a file with swatches, which must be
// the preview itself, and to standard output without, which must be its
// columns 0..167.  The spellings of the options vary from case to case.
struct GoldenRun {
  const char* folder;
  std::vector<std::string> with_swatches;  // "OUT" stands for the output file
  std::vector<std::string> to_standard_output;
};

// The edition has to match the folder's conversion. The coffee-A case names none in either run, so
// it also holds the program to edition A as the default.
const GoldenRun GOLDEN_RUNS[] = {
    {"coffee-A", {"-s", "-o", "OUT"}, {}},
    {"coffee-B", {"-se", "B", "--output", "OUT"}, {"--edition=B"}},
    {"gradient-A", {"--swatches", "--edition", "a", "-oOUT"}, {"-e", "A"}},
    {"gradient-B", {"-eB", "--output=OUT", "-s", "--"}, {"--edition", "b", "--"}},
};

TEST(ViewProgram, DrawsEveryGoldenConversionAsItsPreview) {
  for (const GoldenRun& golden : GOLDEN_RUNS) {
    SCOPED_TRACE(golden.folder);
    TempFolder work;
    const fs::path folder = GOLDEN / golden.folder;
    const std::vector<std::uint8_t> preview = read_file(folder / "preview.ppm");

    std::vector<std::string> arguments;
    for (const std::string& argument : golden.with_swatches) {
      // The name may be attached to its option, so only the "OUT" part is replaced: "-oOUT"
      // becomes "-oout.ppm" and "--output=OUT" becomes "--output=out.ppm".
      const std::size_t at = argument.find("OUT");
      arguments.push_back(at == std::string::npos ? argument : argument.substr(0, at) + "out.ppm");
    }
    // The folder goes last because some cases end in "--", after which only operands may follow.
    arguments.push_back(folder.string());
    const ProgramRun to_file = view(arguments, work.path);
    EXPECT_EQ(to_file.exit_status, 0) << to_file.standard_error;
    EXPECT_EQ(to_file.standard_output, "");
    EXPECT_EQ(to_file.standard_error, "");
    // Exactly one entry: a temporary file left beside the picture would fail here.
    EXPECT_EQ(folder_entries(work.path), std::vector<std::string>{"out.ppm"});
    EXPECT_EQ(read_file(work.path / "out.ppm"), preview);

    arguments = golden.to_standard_output;
    arguments.push_back(folder.string());
    const ProgramRun to_output = view(arguments, work.path);
    EXPECT_EQ(to_output.exit_status, 0) << to_output.standard_error;
    EXPECT_EQ(to_output.standard_error, "");
    const std::vector<std::uint8_t> expected = picture_file(preview);
    // Compared as a bool so that a mismatch doesn't print some 80 KB of binary data.
    EXPECT_TRUE(to_output.standard_output == std::string(expected.begin(), expected.end()));
  }
}

// Fills in the program's name. The qualified call picks the three-argument helper of
// tessaline::testing; inside this namespace, testing:: does not mean GoogleTest's own.
void expect_one_line_message(const ProgramRun& run, const std::string& message) {
  testing::expect_one_line_message(run, "tessaline-view", message);
}

struct UsageCase {
  std::vector<std::string> arguments;
  const char* message;
};

TEST(ViewProgram, BadUsageExitsWithStatus2AndSaysWhy) {
  const UsageCase cases[] = {
      {{}, "no FOLDER given"},
      {{"one", "two"}, "one FOLDER only, got 'two' as well"},
      {{"--bogus", "."}, "unknown option '--bogus'"},
      {{"-x", "."}, "unknown option '-x'"},
      {{"-sx", "."}, "unknown option '-x'"},
      {{"--edition", "C", "."}, "option --edition takes A or B, not 'C'"},
      {{"-eAB", "."}, "option -e takes A or B, not 'AB'"},
      {{".", "-e"}, "option -e needs a value"},
      {{".", "--output"}, "option --output needs a value"},
      {{"--output=", "."}, "option --output needs a file name"},
      {{"--palette=", "."}, "option --palette needs a name or a file"},
      {{"--swatches=yes", "."}, "option --swatches takes no value"},
      {{"--", "-s", "."}, "one FOLDER only, got '.' as well"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.message);
    TempFolder work;
    const ProgramRun run = view(c.arguments, work.path);
    EXPECT_EQ(run.exit_status, 2);
    expect_one_line_message(run, c.message);
    EXPECT_NE(run.standard_error.find("--help"), std::string::npos);
    EXPECT_TRUE(folder_entries(work.path).empty());
  }
}

TEST(ViewProgram, HelpAndVersionGoToStandardOutput) {
  TempFolder work;
  for (const char* option : {"--help", "-h"}) {
    const ProgramRun run = view({option}, work.path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.standard_output.rfind("Usage: tessaline-view [OPTIONS] FOLDER\n", 0), 0u);
    for (const char* documented : {"--output", "--swatches", "--edition", "--palette", "--version"})
      EXPECT_NE(run.standard_output.find(documented), std::string::npos) << documented;
  }
  for (const char* option : {"--version", "-V"}) {
    const ProgramRun run = view({option}, work.path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.standard_output, "tessaline-view " TESSALINE_VERSION "\n");
  }
}

// A copy of a golden conversion's screen data files with one fault.
struct DataCase {
  const char* what;
  // Gets the test's own copy of the folder, so it may change or delete the files freely.
  void (*spoil)(const fs::path& folder);
  const char* file;     // the file the message names
  const char* problem;  // what it says about it
};

// Cuts the file to `size` bytes or lengthens it with bytes of 0x18; the bytes that remain keep
// their values.
void set_file_length(const fs::path& path, std::size_t size) {
  std::vector<std::uint8_t> bytes = read_file(path);
  bytes.resize(size, 0x18);
  write_file(path, bytes);
}

// Each entry spoils one file and leaves the other three intact, so the message can name that file
// alone. 3359 is one byte short of the full length, the closest a short file can come.
const DataCase DATA_CASES[] = {
    {"missing file", [](const fs::path& f) { fs::remove(f / "colour.bin"); }, "colour.bin",
     "cannot open: No such file or directory"},
    {"short file", [](const fs::path& f) { set_file_length(f / "bitmap.bin", 3359); }, "bitmap.bin",
     "is 3359 bytes long, expected 3360"},
    {"long file", [](const fs::path& f) { set_file_length(f / "900f.bin", 4096); }, "900f.bin",
     "is 4096 bytes long, expected 80"},
    {"empty file", [](const fs::path& f) { set_file_length(f / "900e.bin", 0); }, "900e.bin",
     "is 0 bytes long, expected 80"},
    {"folder in place of a file",
     [](const fs::path& f) {
       // The file must go first, since a directory cannot be created over it. Opening a directory
       // for reading can succeed where reading from it fails, hence "cannot read" and not "cannot
       // open".
       fs::remove(f / "900e.bin");
       fs::create_directory(f / "900e.bin");
     },
     "900e.bin", "cannot read"},
    {"reverse display",
     [](const fs::path& f) {
       std::vector<std::uint8_t> bytes = read_file(f / "900f.bin");
       // Clears bit 3 and keeps the other seven, so 0x1E would become 0x16. The index counts from
       // 0, as the message does.
       bytes[12] &= 0xF7;
       write_file(f / "900f.bin", bytes);
     },
     "900f.bin", "byte 12 asks for reverse display"},
};

TEST(ViewProgram, BadScreenDataExitsWithStatus1NamingTheFile) {
  for (const DataCase& c : DATA_CASES) {
    SCOPED_TRACE(c.what);
    TempFolder work;
    const fs::path screen = work.path / "screen";
    fs::create_directory(screen);
    // Fresh copies for every case: the faults don't add up, and the reference files stay as they
    // are.
    for (const char* name : SCREEN_FILE_NAMES)
      fs::copy_file(GOLDEN / "coffee-A" / name, screen / name);
    c.spoil(screen);
    // The folder is given by its relative name, which is why the expected message starts with
    // "screen/".
    const ProgramRun run = view({"-o", "out.ppm", "screen"}, work.path);
    EXPECT_EQ(run.exit_status, 1);
    expect_one_line_message(run, std::string("screen/") + c.file + ": " + c.problem);
    // With "screen" as the sole entry, the refused run has left neither out.ppm nor a temporary
    // file.
    EXPECT_EQ(folder_entries(work.path), std::vector<std::string>{"screen"});
  }
}

// The folder does not exist at all. That shows as a failure to open bitmap.bin, so this also fixes
// which of the files is reported first.
TEST(ViewProgram, AFolderWithoutScreenDataNamesTheFirstFile) {
  TempFolder work;
  const ProgramRun run = view({"nowhere"}, work.path);
  EXPECT_EQ(run.exit_status, 1);
  expect_one_line_message(run, "nowhere/bitmap.bin: cannot open: No such file or directory");
}

// --palette draws in a bundled palette or a file's; -e is the same as
// --palette a or b; a palette file that cannot be read is named with its
// line, exit status 1, nothing written.
TEST(ViewProgram, ThePaletteOptionChoosesTheColours) {
  TempFolder work;
  const fs::path golden = GOLDEN / "coffee-A";
  const Result<ScreenData> screen = read_screen_files(golden);
  ASSERT_TRUE(screen.ok());
  std::string ntsc_file;
  for (const Rgb& c : PALETTE_VICE_NTSC) {
    char line[16];
    std::snprintf(line, sizeof line, "#%02x%02x%02x\n", c[0], c[1], c[2]);
    ntsc_file += line;
  }
  write_file(work.path / "ntsc.txt", ntsc_file);
  struct PaletteRun {
    std::vector<std::string> options;
    const Palette* palette;
  };
  const PaletteRun runs[] = {{{"--palette", "vice-ntsc"}, &PALETTE_VICE_NTSC},
                             {{"--palette=ntsc.txt"}, &PALETTE_VICE_NTSC},
                             {{"--palette", "vice-pal"}, &PALETTE_VICE_PAL},
                             {{"--palette", "vice-pal", "-e", "B"}, &PALETTE_EDITION_B},
                             {{"-e", "B", "--palette", "A"}, &PALETTE_EDITION_A}};
  for (const PaletteRun& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run.options));
    std::vector<std::string> arguments = run.options;
    arguments.insert(arguments.end(), {"-s", "-o", "out.ppm", golden.string()});
    const ProgramRun drawn = view(arguments, work.path);
    ASSERT_EQ(drawn.exit_status, 0) << drawn.standard_error;
    EXPECT_EQ(read_file(work.path / "out.ppm"),
              image_file_bytes(*draw_screen(screen.value, *run.palette, true)).value);
  }
  fs::remove(work.path / "out.ppm");
  write_file(work.path / "bad.gpl", std::string("GIMP Palette\n0 0 0\n1 2\n"));
  const ProgramRun bad =
      view({"--palette", "bad.gpl", "-o", "out.ppm", golden.string()}, work.path);
  EXPECT_EQ(bad.exit_status, 1);
  expect_one_line_message(bad,
                          "bad.gpl, line 3: not a colour's numbers: only 2 of red, green and blue");
  const ProgramRun unknown =
      view({"--palette", "pal", "-o", "out.ppm", golden.string()}, work.path);
  EXPECT_EQ(unknown.exit_status, 1);
  expect_one_line_message(unknown,
                          "pal: cannot open: No such file or directory, nor a bundled palette");
  EXPECT_EQ(folder_entries(work.path), (std::vector<std::string>{"bad.gpl", "ntsc.txt"}));
}

TEST(ViewProgram, AnOutputFileThatCannotBeWrittenExitsWithStatus1) {
  TempFolder work;
  const ProgramRun run = view({"-o", "missing/out.ppm", (GOLDEN / "coffee-A").string()}, work.path);
  EXPECT_EQ(run.exit_status, 1);
  expect_one_line_message(run,
                          "missing/out.ppm: cannot write the picture: No such file or directory");
  EXPECT_TRUE(folder_entries(work.path).empty());
}

// A copy of a golden conversion's screen data files in work/screen.
void copy_screen(const fs::path& work) {
  fs::create_directory(work / "screen");
  for (const char* name : SCREEN_FILE_NAMES)
    fs::copy_file(GOLDEN / "coffee-A" / name, work / "screen" / name);
}

// An output that is one of the screen data files it is made from, by any
// name, is refused before anything is written, by tessaline-view and
// tessaline-prg alike; so is a standard output appending to one.
TEST(ViewProgram, AnOutputThatIsAScreenDataFileIsRefused) {
  struct SameFileCase {
    const char* what;
    void (*make)(const fs::path& work);
    const char* output;
    const char* input;  // the file the message names
  };
  const SameFileCase cases[] = {
      {"the same name", [](const fs::path&) {}, "screen/bitmap.bin", "screen/bitmap.bin"},
      {"another way to it", [](const fs::path&) {}, "./screen/../screen/colour.bin",
       "screen/colour.bin"},
      {"a hard link to it",
       [](const fs::path& work) { fs::create_hard_link(work / "screen/900e.bin", work / "hard"); },
       "hard", "screen/900e.bin"},
      {"through a linked folder",
       [](const fs::path& work) { fs::create_directory_symlink("screen", work / "alias"); },
       "alias/900f.bin", "screen/900f.bin"},
  };
  for (const char* program : {TESSALINE_VIEW_PROGRAM, TESSALINE_PRG_PROGRAM}) {
    for (const SameFileCase& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      TempFolder work;
      copy_screen(work.path);
      c.make(work.path);
      const std::vector<std::string> before = folder_entries(work.path);
      const ProgramRun run = run_program(program, {"-o", c.output, "screen"}, work.path);
      EXPECT_EQ(run.exit_status, 1);
      const std::string name = fs::path(program).filename().string();
      EXPECT_EQ(run.standard_error, name + ": " + c.output +
                                        ": would overwrite the screen data file " + c.input +
                                        ", not written\n");
      EXPECT_EQ(folder_entries(work.path), before);
      for (const char* file : SCREEN_FILE_NAMES)
        EXPECT_EQ(read_file(work.path / "screen" / file), read_file(GOLDEN / "coffee-A" / file));
    }
  }
  TempFolder work;
  copy_screen(work.path);
  const ProgramRun appended = run_program(
      "/bin/sh", {"-c", std::string(TESSALINE_VIEW_PROGRAM) + " screen >> screen/bitmap.bin"},
      work.path);
  EXPECT_EQ(appended.exit_status, 1);
  EXPECT_EQ(appended.standard_error,
            "tessaline-view: standard output is the screen data file screen/bitmap.bin, not "
            "written\n");
  EXPECT_EQ(read_file(work.path / "screen/bitmap.bin"), read_file(GOLDEN / "coffee-A/bitmap.bin"));
}

// A failed write gives the system's reason, and leaves no file behind.
TEST(ViewProgram, AFailedWriteSaysWhyForViewAndPrg) {
  struct WriteCase {
    const char* program;
    const char* output;
    bool small_files;
    const char* message;
  };
  const WriteCase cases[] = {
      {TESSALINE_VIEW_PROGRAM, "out.ppm", true,
       "tessaline-view: out.ppm: cannot write the picture: File too large"},
      {TESSALINE_PRG_PROGRAM, "out.prg", true,
       "tessaline-prg: out.prg: cannot write the program: File too large"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.message);
    TempFolder work;
    RunOptions options;
    if (c.small_files) options.file_size_limit = 1000;
    const ProgramRun run = run_program(c.program, {"-o", c.output, (GOLDEN / "coffee-A").string()},
                                       work.path, options);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, std::string(c.message) + "\n");
    EXPECT_TRUE(folder_entries(work.path).empty());
  }
}

}  // namespace
}  // namespace tessaline::testing
