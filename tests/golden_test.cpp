// Whole conversions against the reference outputs: both programs on the test
// pictures must write byte-identical files, the 80 progress lines and nothing
// else.  tests/data/golden.sha256 holds the reference files' digests.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tessaline::testing {
namespace {

// Runs one whole conversion for each picture and edition in a fresh folder, then checks the exit
// status, both output streams, the folder listing and the digest of each output. Picture and
// edition from the GoldenCase also form the key of a reference digest, as in
// "coffee-A/bitmap.bin". The list below serves twice: as the expected listing, where the order of
// names counts, and as the files to hash.
const std::vector<std::string> OUTPUT_FILES = {"900e.bin", "900f.bin", "bitmap.bin", "colour.bin",
                                               "preview.ppm"};

struct GoldenCase {
  const char* picture;
  const char* edition;
  const char* program;
};

// Test names stay short in listings.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.picture << "-" << c.edition; }

class GoldenWhole : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenWhole, OutputsMatchTheReference) {
  const GoldenCase& c = GetParam();
  const std::map<std::string, std::string> digests = golden_digests();
  const std::string folder_name = std::string(c.picture) + "-" + c.edition;

  TempFolder folder;
  const ProgramRun run = run_program(
      c.program, {std::string(TESSALINE_TEST_DATA) + "/" + c.picture, "preview"}, folder.path);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, progress_lines());
  EXPECT_EQ(folder_entries(folder.path), OUTPUT_FILES);
  for (const std::string& file : OUTPUT_FILES) {
    const auto expected = digests.find(folder_name + "/" + file);
    // A missing digest ends the case here, because expected->second further down would otherwise
    // dereference the end iterator.
    ASSERT_NE(expected, digests.end()) << "no reference digest for " << folder_name << "/" << file;
    // Skipping an absent file keeps read_file away from it and still lets the remaining outputs be
    // compared in the same run.
    if (!std::filesystem::exists(folder.path / file)) continue;  // reported by the listing above
    EXPECT_EQ(sha256_hex(read_file(folder.path / file)), expected->second)
        << file << " differs from the reference " << folder_name << "/" << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, GoldenWhole,
                         ::testing::Values(GoldenCase{"coffee", "A", TESSALINE_PROGRAM},
                                           GoldenCase{"coffee", "B", TESSALINE_PROGRAM_B},
                                           GoldenCase{"gradient", "A", TESSALINE_PROGRAM},
                                           GoldenCase{"gradient", "B", TESSALINE_PROGRAM_B},
                                           GoldenCase{"tissue", "A", TESSALINE_PROGRAM},
                                           GoldenCase{"tissue", "B", TESSALINE_PROGRAM_B}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the dash of folder_name is left out: "coffeeA", not
                           // "coffee-A".
                           return std::string(info.param.picture) + info.param.edition;
                         });

}  // namespace
}  // namespace tessaline::testing
