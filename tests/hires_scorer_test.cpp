// The hires scorer renders all eight character colours of a background at
// once, through double precision: each render's error and the error it carries
// on must be exactly what the renderer gives for that colour-RAM value.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "conversion_fixture.h"
#include "quantiser/kernels/kernel_table.h"
#include "quantiser/reference/cell_renderer.h"

namespace tessaline::testing {
namespace {

// Scores `background` with every character colour and checks each against a
// commit of the renderer from `rows`, which hold the carry already diffused.
void expect_same_as_renderer(ConversionFixture& fixture, const ErrorRows& rows, int column,
                             const CellInput& input, const std::array<std::int32_t, 3>& carry_in,
                             int background) {
  Conversion conversion = fixture.conversion();
  const HiresScores scores = kernel_table().score_hires(
      input, carry_in, fixture.linear_palette[static_cast<std::size_t>(background)],
      fixture.linear_palette);
  for (int character = 0; character < 8; ++character) {
    SCOPED_TRACE(::testing::Message() << "background " << background << " character " << character);
    // A commit adds 7/16 of the first row's last error to the next cell.
    ErrorRows committed = rows;
    const std::int32_t* next_slot = &slot(committed, 0, column + 9);
    const std::array<std::int32_t, 3> before = {next_slot[0], next_slot[1], next_slot[2]};
    const std::int64_t error = render_cell(conversion, column, 0, committed, RenderMode::commit,
                                           {background, 0, 0}, character)
                                   .error;
    const auto k = static_cast<std::size_t>(character);
    EXPECT_EQ(scores.error[k], error);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(7 * scores.carry[k][static_cast<std::size_t>(ch)],
                next_slot[ch] - before[static_cast<std::size_t>(ch)]);
  }
}

struct ScoringCase {
  std::uint32_t seed;
  Edition edition;
  bool extremes;             // picture values 0 or 65535 only
  std::int32_t error_range;  // error rows and carry drawn from +-this
};

void PrintTo(const ScoringCase& c, std::ostream* out) {
  *out << "seed " << c.seed << (c.edition == Edition::B ? " B" : " A")
       << (c.extremes ? " extremes" : " noise") << " errors " << c.error_range;
}

class HiresScoring : public ::testing::TestWithParam<ScoringCase> {};

TEST_P(HiresScoring, SameAsTheRenderer) {
  const ScoringCase c = GetParam();
  ConversionFixture fixture(c.edition);
  fixture.fill_noise(0, 2, c.seed);
  std::mt19937 random(c.seed);
  if (c.extremes)
    for (std::int32_t& value : fixture.linear.channels) value = random() % 2 ? 65535 : 0;
  ErrorRows rows = noisy_rows(c.seed + 1000, c.error_range);
  const int column = 8 * static_cast<int>(random() % 21);
  std::array<std::int32_t, 3> carry_in{};
  for (std::int32_t& value : carry_in)
    value = static_cast<std::int32_t>(random() % (2u * c.error_range + 1)) - c.error_range;

  const CellInput input = cell_input(fixture.conversion(), rows, 0, column / 8);
  for (int ch = 0; ch < 3; ++ch) {
    slot(rows, 0, column + 1, ch) += 7 * carry_in[static_cast<std::size_t>(ch)];
    slot(rows, 1, column + 1, ch) += carry_in[static_cast<std::size_t>(ch)];
  }
  for (int background = 0; background < 16; ++background)
    expect_same_as_renderer(fixture, rows, column, input, carry_in, background);
}

std::vector<ScoringCase> scoring_cases() {
  std::vector<ScoringCase> cases;
  for (std::uint32_t seed = 0; seed < 12; ++seed) {
    const Edition edition = seed % 2 ? Edition::B : Edition::A;
    cases.push_back({seed, edition, false, 16 * 4000});
    // Errors far beyond the scale clamp targets at both ends.
    cases.push_back({seed, edition, false, 16 * 200000});
    cases.push_back({seed, edition, true, 16 * 30000});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cells, HiresScoring, ::testing::ValuesIn(scoring_cases()));

// A first pixel exactly halfway between the background and the character
// colour is as near to either: the background must take it.
TEST(HiresScoringTies, GoToTheBackground) {
  int ties = 0;
  for (const Edition edition : {Edition::A, Edition::B}) {
    ConversionFixture fixture(edition);
    fixture.fill_noise(0, 2, 7);
    const ErrorRows rows = zero_rows();
    for (int background = 0; background < 16; ++background)
      for (int character = 0; character < 8; ++character) {
        const LinearColour& b = fixture.linear_palette[static_cast<std::size_t>(background)];
        const LinearColour& h = fixture.linear_palette[static_cast<std::size_t>(character)];
        if (b == h || (b[0] + h[0]) % 2 || (b[1] + h[1]) % 2 || (b[2] + h[2]) % 2) continue;
        fixture.set_linear(0, 0, {(b[0] + h[0]) / 2, (b[1] + h[1]) / 2, (b[2] + h[2]) / 2});
        expect_same_as_renderer(fixture, rows, 0, cell_input(fixture.conversion(), rows, 0, 0), {},
                                background);
        ++ties;
      }
  }
  EXPECT_GT(ties, 0);
}

}  // namespace
}  // namespace tessaline::testing
