// The fast register search must find exactly what the exhaustive search finds:
// the same registers, colour-RAM values, bitmap bytes, preview pixels and the
// same error carried into the next cell line, ties broken the same way, with
// the editions' palettes and any other (the emulator's, random ones, ones with
// equal colours and ones whose colours tie in the error), on any number of
// threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "convert/search_choice.h"
#include "quantiser/search/register_search.h"
#include "quantiser/search/search_state.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

// Exhaustive searches are slow: every build compares the first cell line
// of each picture and two random starts; the "Slow" suites (Release builds)
// compare three cell lines and eight random starts.
constexpr int LINES_PER_PICTURE = 1;
constexpr int SLOW_LINES_PER_PICTURE = 3;
constexpr int RANDOM_STARTS = 2;
constexpr int SLOW_RANDOM_STARTS = 8;

using Picture = std::vector<std::uint8_t>;  // 168 x 160 RGB bytes

Palette random_palette(std::mt19937& random) {
  Palette palette;
  for (Rgb& colour : palette)
    for (auto& channel : colour) channel = static_cast<std::uint8_t>(random());
  return palette;
}

// A random palette in which colours 9, 5, 14 and 8 repeat 2, 3, 12 and 0:
// equal colours in the character range, in the background range alone, and
// across the two.
Palette twins_palette(std::mt19937& random) {
  Palette palette = random_palette(random);
  palette[9] = palette[2];
  palette[5] = palette[3];
  palette[14] = palette[12];
  palette[8] = palette[0];
  return palette;
}

// The grey whose value lies exactly halfway, in linear light, between the
// most pairs of 8-bit values, and those pairs.
struct TieGrey {
  std::uint8_t grey = 0;
  std::vector<std::array<std::uint8_t, 2>> pairs;
};

TieGrey tie_grey() {
  TieGrey best;
  for (int g = 1; g < 255; ++g) {
    TieGrey here{static_cast<std::uint8_t>(g), {}};
    for (int a = 0; a < g; ++a)
      for (int b = g + 1; b < 256; ++b)
        if (linearise(static_cast<std::uint8_t>(a)) + linearise(static_cast<std::uint8_t>(b)) ==
            2 * linearise(static_cast<std::uint8_t>(g)))
          here.pairs.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
    if (here.pairs.size() > best.pairs.size()) best = here;
  }
  return best;
}

// Eight pairs of colours at equal error from tie_grey's grey, each pair one
// channel's two values around it, paired across the character and
// background ranges and within each.
Palette ties_palette() {
  const TieGrey tie = tie_grey();
  constexpr std::array<std::array<std::size_t, 2>, 8> PAIRS = {
      {{0, 8}, {1, 2}, {3, 11}, {4, 13}, {5, 6}, {7, 15}, {9, 10}, {12, 14}}};
  Palette palette;
  for (std::size_t k = 0; k < PAIRS.size(); ++k) {
    const auto& values = tie.pairs[k % tie.pairs.size()];
    for (std::size_t side = 0; side < 2; ++side) {
      Rgb colour = {tie.grey, tie.grey, tie.grey};
      colour[k % 3] = values[side];
      palette[PAIRS[k][side]] = colour;
    }
  }
  return palette;
}

// The palettes by name: the bundled ones ("A", "B", "vice-pal",
// "vice-ntsc"), "random", "twins", "ties" and "one" (every colour the same).
Palette test_palette(const std::string& name, std::uint32_t seed) {
  std::mt19937 random(seed * 7919u + 17u);
  if (name == "A" || name == "B") return palette_of(name == "B" ? Edition::B : Edition::A);
  if (const Palette* bundled = bundled_palette(name)) return *bundled;
  if (name == "random") return random_palette(random);
  if (name == "twins") return twins_palette(random);
  if (name == "ties") return ties_palette();
  Palette one;
  one.fill({96, 160, 32});
  return one;
}

Picture noise(std::mt19937& random) {
  Picture bytes(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Every pixel one colour: pure black makes every combination tie at zero.
Picture flat(const Rgb& colour) {
  Picture bytes(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = colour[i % 3];
  return bytes;
}

// Runs of exact palette colours, so that many renders score exactly zero.
Picture palette_runs(std::mt19937& random, const Palette& palette) {
  Picture bytes(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
  for (std::size_t pixel = 0; pixel < bytes.size() / 3;) {
    const Rgb& colour = palette[random() % 16];
    for (std::size_t run = 1 + random() % 12; run > 0 && pixel < bytes.size() / 3; --run, ++pixel)
      for (int c = 0; c < 3; ++c) bytes[3 * pixel + c] = colour[static_cast<std::size_t>(c)];
  }
  return bytes;
}

// Channels at 0 or 255 only, which pushes targets into the clamp.
Picture extremes(std::mt19937& random) {
  Picture bytes(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
  for (auto& byte : bytes) byte = random() % 2 ? 255 : 0;
  return bytes;
}

// Smooth ramps with a little noise, like a photograph's sky.
Picture soft(std::mt19937& random) {
  Picture bytes(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x)
      for (int c = 0; c < 3; ++c)
        bytes[static_cast<std::size_t>((y * SCREEN_WIDTH + x) * 3 + c)] = static_cast<std::uint8_t>(
            std::clamp(static_cast<int>(x * (c + 1) + y) / 2 + static_cast<int>(random() % 9) - 4,
                       0, 255));
  return bytes;
}

void set_picture(ConversionFixture& fixture, const Picture& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) fixture.linear.channels[i] = linearise(bytes[i]);
}

// The thread counts every fast search below runs with: one, a count that
// divides the sixteen backgrounds and one that does not, many, and more than
// eight that do not divide them, where the cheapest backgrounds are fitted in
// halves.
constexpr std::array<unsigned, 5> THREAD_COUNTS = {1, 2, 3, 8, 13};

// What one cell line's search leaves.
struct LineResult {
  CellLineRecord record;
  ErrorRows errors;
};

// Sets the units of each cell line's main pass before it is searched.
using UnitPlan = void (*)(SearchState&);

// Searches cell lines first .. first + count - 1 with the exhaustive search,
// then with the fast one on each of `thread_counts`, all from the same error
// rows and guesses, and expects identical results after every line.  Gives
// the combinations that threads took over from others, over all lines.
std::uint32_t expect_same_search(const Palette& palette, const Picture& bytes, int first, int count,
                                 const ErrorRows& start,
                                 const std::vector<std::uint16_t>& guesses = {0},
                                 std::span<const unsigned> thread_counts = THREAD_COUNTS,
                                 UnitPlan plan = nullptr) {
  std::uint32_t taken = 0;
  std::vector<LineResult> want;
  {
    ConversionFixture exhaustive(palette);
    set_picture(exhaustive, bytes);
    CarriedRows rows;
    rows.errors = start;
    Conversion conversion = exhaustive.conversion();
    for (int line = first; line < first + count; ++line) {
      search_registers_exhaustive(conversion, rows, line);
      want.push_back({exhaustive.screen.records[static_cast<std::size_t>(line)], rows.errors});
    }
  }
  for (const unsigned threads : thread_counts) {
    ConversionFixture fast(palette);
    set_picture(fast, bytes);
    CarriedRows rows;
    rows.errors = start;
    const auto search = std::make_unique<FastSearch>(threads);
    std::copy(guesses.begin(), guesses.end(), search->state->guesses.begin());
    search->state->guess_count = guesses.size();
    Conversion conversion = fast.conversion();
    for (int line = first; line < first + count; ++line) {
      if (plan) plan(*search->state);
      search_registers(conversion, rows, *search, line);
      for (const std::unique_ptr<SliceState>& slice : search->state->slices) taken += slice->taken;
      const CellLineRecord& got = fast.screen.records[static_cast<std::size_t>(line)];
      const LineResult& expected = want[static_cast<std::size_t>(line - first)];
      const std::string where =
          "cell line " + std::to_string(line) + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(got.background, expected.record.background) << where;
      EXPECT_EQ(got.border, expected.record.border) << where;
      EXPECT_EQ(got.auxiliary, expected.record.auxiliary) << where;
      EXPECT_EQ(got.colour_ram, expected.record.colour_ram) << where;
      EXPECT_EQ(got.bitmap_row0, expected.record.bitmap_row0) << where;
      EXPECT_EQ(got.bitmap_row1, expected.record.bitmap_row1) << where;
      EXPECT_EQ(rows.errors.sums, expected.errors.sums) << where;
      if (::testing::Test::HasFailure()) return taken;
    }
  }
  return taken;
}

struct PictureCase {
  std::string name;
  std::string palette;  // a test_palette name
  std::uint32_t seed;
};

void PrintTo(const PictureCase& c, std::ostream* out) {
  *out << c.name << " " << c.palette << " seed " << c.seed;
}

class FastSearchPicture : public ::testing::TestWithParam<PictureCase> {};
class FastSearchSlowPicture : public ::testing::TestWithParam<PictureCase> {};

Picture make_picture(const PictureCase& c, const Palette& palette) {
  std::mt19937 random(c.seed);
  if (c.name == "noise") return noise(random);
  if (c.name == "black") return flat({0, 0, 0});
  if (c.name == "white") return flat({255, 255, 255});
  if (c.name == "grey") {
    const std::uint8_t grey = tie_grey().grey;
    return flat({grey, grey, grey});
  }
  if (c.name == "palette") return palette_runs(random, palette);
  if (c.name == "extremes") return extremes(random);
  return soft(random);
}

TEST_P(FastSearchPicture, SameAsExhaustiveFromTheTop) {
  const Palette palette = test_palette(GetParam().palette, GetParam().seed);
  const Picture bytes = make_picture(GetParam(), palette);
  expect_same_search(palette, bytes, 0, LINES_PER_PICTURE, zero_rows());
}

TEST_P(FastSearchSlowPicture, SameAsExhaustiveFromTheTop) {
  const Palette palette = test_palette(GetParam().palette, GetParam().seed);
  const Picture bytes = make_picture(GetParam(), palette);
  expect_same_search(palette, bytes, 0, SLOW_LINES_PER_PICTURE, zero_rows());
}

// Every picture with both editions; with each other palette, noise, a smooth
// picture and runs of its own colours, and with the tying palette also the
// grey between its pairs, where every pair ties from the first pixel.
std::vector<PictureCase> picture_cases() {
  std::vector<PictureCase> cases;
  std::uint32_t seed = 1;
  for (const char* name : {"noise", "black", "white", "palette", "extremes", "soft"})
    for (const char* edition : {"A", "B"}) cases.push_back({name, edition, seed++});
  for (const char* palette : {"vice-pal", "vice-ntsc", "random", "twins", "ties", "one"})
    for (const char* name : {"noise", "palette", "soft"}) cases.push_back({name, palette, seed++});
  cases.push_back({"grey", "ties", seed++});
  return cases;
}

std::string picture_case_name(const ::testing::TestParamInfo<PictureCase>& info) {
  std::string palette = info.param.palette;
  std::replace(palette.begin(), palette.end(), '-', '_');
  return info.param.name + "_" + palette;
}

INSTANTIATE_TEST_SUITE_P(Pictures, FastSearchPicture, ::testing::ValuesIn(picture_cases()),
                         picture_case_name);
INSTANTIATE_TEST_SUITE_P(Pictures, FastSearchSlowPicture, ::testing::ValuesIn(picture_cases()),
                         picture_case_name);

// Units far from even: one thread gets all backgrounds but one for each of
// the others, so those finish first and take over part of its live
// combinations, and parts of parts, cell line after cell line.
void lopsided_units(SearchState& state) {
  const std::size_t others = state.slices.size() - 1;
  state.units = {};
  for (std::size_t background = 0; background < COLOURS; ++background) {
    const std::size_t unit =
        background < COLOURS - others ? 0 : background - (COLOURS - others) + 1;
    state.units[unit] |= PieceMask{3} << (2 * background);
  }
  state.unit_count = others + 1;
}

TEST(ThreadsSharing, CombinationsTakenOverGiveTheSameResults) {
  constexpr std::array<unsigned, 2> COUNTS = {2, 4};
  std::mt19937 random(7);
  const Palette palette = palette_of(Edition::A);
  const std::uint32_t taken =
      expect_same_search(palette, noise(random), 0, 2, zero_rows(), {0}, COUNTS, lopsided_units);
  EXPECT_GT(taken, 0u) << "no thread took over another's combinations";
}

// A single cell line in the middle of a picture, reached with arbitrary error
// already carried in and one to eight arbitrary combinations as the fast
// search's first guesses.
void expect_same_from_random_start(int seed, const Palette& palette) {
  std::mt19937 random(static_cast<std::uint32_t>(1000 + seed));
  const Picture bytes = seed % 3 == 0   ? noise(random)
                        : seed % 3 == 1 ? palette_runs(random, palette)
                                        : soft(random);
  ErrorRows start = noisy_rows(static_cast<std::uint32_t>(seed), seed % 2 ? 16 * 65535 : 16 * 6000);
  std::vector<std::uint16_t> guesses;
  const std::size_t wanted = 1 + random() % SearchState::MOST_GUESSES;
  while (guesses.size() < wanted) {
    const auto index = static_cast<std::uint16_t>(random() % COMBINATIONS);
    if (std::find(guesses.begin(), guesses.end(), index) == guesses.end()) guesses.push_back(index);
  }
  std::sort(guesses.begin(), guesses.end());
  expect_same_search(palette, bytes, static_cast<int>(random() % CELL_LINES), 1, start, guesses);
}

void expect_same_from_random_start(int seed) {
  expect_same_from_random_start(seed, palette_of(seed % 2 ? Edition::B : Edition::A));
}

class FastSearchRandomStart : public ::testing::TestWithParam<int> {};
class FastSearchSlowRandomStart : public ::testing::TestWithParam<int> {};

TEST_P(FastSearchRandomStart, SameAsExhaustive) { expect_same_from_random_start(GetParam()); }
TEST_P(FastSearchSlowRandomStart, SameAsExhaustive) { expect_same_from_random_start(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Seeds, FastSearchRandomStart, ::testing::Range(0, RANDOM_STARTS));
INSTANTIATE_TEST_SUITE_P(Seeds, FastSearchSlowRandomStart,
                         ::testing::Range(RANDOM_STARTS, SLOW_RANDOM_STARTS));

// Random starts with a fresh random palette each, every third with equal
// colours in it.
constexpr int PALETTE_STARTS = 6;
constexpr int SLOW_PALETTE_STARTS = 24;

void expect_same_with_random_palette(int seed) {
  const auto palette_seed = static_cast<std::uint32_t>(5000 + seed);
  expect_same_from_random_start(seed, test_palette(seed % 3 ? "random" : "twins", palette_seed));
}

class FastSearchPaletteStart : public ::testing::TestWithParam<int> {};
class FastSearchSlowPaletteStart : public ::testing::TestWithParam<int> {};

TEST_P(FastSearchPaletteStart, SameAsExhaustive) { expect_same_with_random_palette(GetParam()); }
TEST_P(FastSearchSlowPaletteStart, SameAsExhaustive) {
  expect_same_with_random_palette(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, FastSearchPaletteStart, ::testing::Range(0, PALETTE_STARTS));
INSTANTIATE_TEST_SUITE_P(Seeds, FastSearchSlowPaletteStart,
                         ::testing::Range(PALETTE_STARTS, SLOW_PALETTE_STARTS));

// The bundled pictures converted whole with each search.
class FastSearchSlowWhole : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
};

TEST_P(FastSearchSlowWhole, SameScreenDataAndPreview) {
  const auto& [name, palette_name] = GetParam();
  const auto picture = image_read(std::string(TESSALINE_TEST_DATA) + "/" + name);
  ASSERT_TRUE(picture);
  const Palette palette = test_palette(palette_name, 0);
  const auto exhaustive = convert_picture_with(*picture, palette, Search::exhaustive);
  ASSERT_TRUE(exhaustive);
  for (const unsigned threads : THREAD_COUNTS) {
    const auto fast =
        convert_picture_with(*picture, palette, Search::fast, nullptr, nullptr, threads);
    ASSERT_TRUE(fast);
    EXPECT_EQ(screen_file_bytes(fast->screen).value, screen_file_bytes(exhaustive->screen).value)
        << threads << " threads";
    EXPECT_EQ(fast->preview.pixels, exhaustive->preview.pixels) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Bundled, FastSearchSlowWhole,
                         ::testing::Combine(::testing::Values("coffee", "gradient", "tissue"),
                                            ::testing::Values("A", "B", "vice-pal", "vice-ntsc")),
                         [](const auto& info) {
                           std::string palette = std::get<1>(info.param);
                           std::replace(palette.begin(), palette.end(), '-', '_');
                           return std::get<0>(info.param) + "_" + palette;
                         });

}  // namespace
}  // namespace tessaline::testing
