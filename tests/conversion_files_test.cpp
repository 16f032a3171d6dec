// conversion_files: the set of files each choice gives, in writing order, and
// that each holds what the library's own functions make for it.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

// The coffee conversion as the reference files hold it, and its picture.
struct Reference {
  Image picture;
  ConvertedPicture converted;
};

Reference coffee() {
  Reference reference;
  reference.picture = image_read((TEST_DATA / "coffee").string()).value;
  reference.converted.screen = read_screen_files(GOLDEN / "coffee-A").value;
  reference.converted.preview =
      draw_screen(reference.converted.screen, PALETTE_EDITION_A, true).value;
  return reference;
}

std::vector<std::string> names_of(const ConversionFiles& files) {
  std::vector<std::string> names;
  for (const OutputFile& file : files.files) names.push_back(file.name);
  return names;
}

TEST(ConversionFiles, EachChoiceGivesItsFilesInWritingOrder) {
  struct Case {
    const char* what;
    OutputChoice choice;
    std::vector<std::string> names;
    std::vector<VideoStandard> programs;
  };
  const Case cases[] = {
      {"the default: the preview and the screen",
       {},
       {"preview.ppm", "bitmap.bin", "colour.bin", "900e.bin", "900f.bin"},
       {}},
      {"the screen alone",
       {.preview = false},
       {"bitmap.bin", "colour.bin", "900e.bin", "900f.bin"},
       {}},
      {"the picture and an NTSC program",
       {.preview = false, .picture = true, .programs = ProgramFiles::ntsc},
       {"bitmap.bin", "colour.bin", "900e.bin", "900f.bin", "picture.ppm", "picture.prg"},
       {VideoStandard::ntsc}},
      {"everything, a program for each standard",
       {.picture = true, .programs = ProgramFiles::pal_and_ntsc},
       {"preview.ppm", "bitmap.bin", "colour.bin", "900e.bin", "900f.bin", "picture.ppm", "pal.prg",
        "ntsc.prg"},
       {VideoStandard::pal, VideoStandard::ntsc}},
      {"an NTSC program and its disk image",
       {.preview = false, .programs = ProgramFiles::ntsc, .disks = true},
       {"bitmap.bin", "colour.bin", "900e.bin", "900f.bin", "picture.prg", "picture.d64"},
       {VideoStandard::ntsc}},
      {"both programs and a disk image for each",
       {.preview = false, .programs = ProgramFiles::pal_and_ntsc, .disks = true},
       {"bitmap.bin", "colour.bin", "900e.bin", "900f.bin", "pal.prg", "ntsc.prg", "pal.d64",
        "ntsc.d64"},
       {VideoStandard::pal, VideoStandard::ntsc}},
      {"no disk image without a program",
       {.preview = false, .disks = true},
       {"bitmap.bin", "colour.bin", "900e.bin", "900f.bin"},
       {}},
  };
  const Reference reference = coffee();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<ConversionFiles> files =
        conversion_files(reference.picture, reference.converted, c.choice);
    ASSERT_TRUE(files.ok()) << error_text(files.error);
    EXPECT_EQ(names_of(*files), c.names);
    ASSERT_EQ(files->program_reports.size(), c.programs.size());
    std::size_t program = 0, disk = 0;
    for (const OutputFile& file : files->files) {
      SCOPED_TRACE(file.name);
      if (file.name.ends_with(".d64")) {
        // The disk of the program of the same name, called that on the disk.
        const Result<VicProgram> expected =
            make_vic_program(reference.converted.screen, c.programs[disk]);
        std::string stem = file.name.substr(0, file.name.size() - 4);
        for (char& letter : stem) letter = static_cast<char>(std::toupper(letter));
        EXPECT_EQ(file.bytes, disk_image(expected->bytes, stem, "TESSALINE").value);
        EXPECT_EQ(file.bytes.size(), D64_BYTES);
        ++disk;
      } else if (file.name.ends_with(".prg")) {
        const Result<VicProgram> expected =
            make_vic_program(reference.converted.screen, c.programs[program]);
        EXPECT_EQ(file.bytes, expected->bytes);
        EXPECT_EQ(files->program_reports[program].standard, c.programs[program]);
        EXPECT_EQ(files->program_reports[program].file_bytes, expected->bytes.size());
        ++program;
      } else if (file.name == PICTURE_FILE_NAME) {
        EXPECT_EQ(file.bytes, read_file(TEST_DATA / "coffee.ppm"));
      } else {
        EXPECT_EQ(file.bytes, read_file(GOLDEN / "coffee-A" / file.name));
      }
    }
  }
}

// Screen data whose colours the registers cannot hold gives no files at all.
TEST(ConversionFiles, ColoursOutOfRangeGiveNoFiles) {
  Reference reference = coffee();
  reference.converted.screen.records[40].border = 8;
  const Result<ConversionFiles> files =
      conversion_files(reference.picture, reference.converted, {.programs = ProgramFiles::pal});
  EXPECT_EQ(files.error, Error::colour_out_of_range);
  EXPECT_TRUE(files->files.empty());
  EXPECT_TRUE(files->program_reports.empty());
}

}  // namespace
}  // namespace tessaline::testing
