// The multicolour scorer, and the character scorer it hands few combinations,
// give each combination whose best render is below its limit exactly the
// renderer's best render, and any other an error at or above it.

#include "quantiser/scoring/multicolour_scorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion_fixture.h"
#include "quantiser/kernels/kernel_table.h"
#include "quantiser/reference/cell_renderer.h"
#include "vic/screen_format.h"

namespace tessaline::testing {
namespace {

enum class Limits { none, hires_best, tight };

struct MulticolourCase {
  const char* name;
  Edition edition;
  bool extremes;  // picture values 0 or 65535, error rows of +-16 * 200000
  Limits limits;
  bool border_is_auxiliary;  // in every combination, else only in some
  int calls;                 // scoring calls in a row with one scratch, each its own combinations
  bool one_combination;      // each call scores only the first combination drawn
  std::uint32_t seed;
  // Colours 4-7 made the same as 0-3 in linear light, so that character
  // colours and selectors tie and only the tie rules choose.
  bool twin_colours = false;
};

void PrintTo(const MulticolourCase& c, std::ostream* out) { *out << c.name; }

// The best multicolour render of a combination by the renderer's rule, and
// what its commit adds to the next cell's first slot of row 0 (7 times the carry).
struct Expected {
  std::int64_t error = ERROR_BOUND_CELL;
  int character = 0;
  std::array<std::int32_t, 3> added{};
};

Expected best_render(const Conversion& conversion, int column, const ErrorRows& rows,
                     const Registers& registers) {
  ErrorRows trial_rows = rows;
  Expected best;
  for (int character = 0; character < 8; ++character) {
    const std::int64_t error = render_cell(conversion, column, 0, trial_rows, RenderMode::trial,
                                           registers, MULTICOLOUR_BIT | character)
                                   .error;
    if (character == 0 || error < best.error) {
      best.error = error;
      best.character = character;
    }
  }
  ErrorRows committed = rows;
  const std::int32_t* next_slot = &slot(committed, 0, column + 9);
  const std::array<std::int32_t, 3> before = {next_slot[0], next_slot[1], next_slot[2]};
  render_cell(conversion, column, 0, committed, RenderMode::commit, registers,
              MULTICOLOUR_BIT | best.character);
  for (std::size_t ch = 0; ch < 3; ++ch) best.added[ch] = next_slot[ch] - before[ch];
  return best;
}

// Checks each combination's best multicolour render in `scratch` against the
// renderer's: exactly below its limit, only at or above the limit otherwise.
void expect_as_renderer(const Conversion& conversion, const ErrorRows& rows,
                        const MulticolourScratch& scratch,
                        const std::vector<std::uint16_t>& combinations,
                        const std::vector<std::int64_t>& limits) {
  for (std::size_t i = 0; i < combinations.size(); ++i) {
    const Registers registers = registers_of(combinations[i]);
    SCOPED_TRACE(::testing::Message() << "registers " << registers.background << ", "
                                      << registers.border << ", " << registers.auxiliary);
    const Expected expected = best_render(conversion, 0, rows, registers);
    const MulticolourBest& got = scratch.best[combinations[i]];
    if (expected.error >= limits[i]) {
      EXPECT_GE(got.error, limits[i]);
      continue;
    }
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.character, expected.character);
    for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_EQ(7 * got.carry[ch], expected.added[ch]);
  }
}

std::int64_t best_hires(const Conversion& conversion, int column, const ErrorRows& rows,
                        int background) {
  ErrorRows trial_rows = rows;
  std::int64_t best = ERROR_BOUND_CELL;
  for (int character = 0; character < 8; ++character)
    best = std::min(best, render_cell(conversion, column, 0, trial_rows, RenderMode::trial,
                                      {background, 0, 0}, character)
                              .error);
  return best;
}

// A few backgrounds, each with a few borders, each with a few auxiliary
// colours: often the same set for several borders of a background, and often
// including the border colour itself.
std::vector<std::uint16_t> some_combinations(std::mt19937& random, bool border_is_auxiliary) {
  std::set<std::uint16_t> combinations;
  for (int b = 0; b < 5; ++b) {
    const int background = static_cast<int>(random() % 16);
    std::vector<int> shared;
    for (int a = 0; a < 3; ++a) shared.push_back(static_cast<int>(random() % 16));
    for (int k = 0; k < 3; ++k) {
      const int border = static_cast<int>(random() % 8);
      std::vector<int> auxiliaries;
      if (!border_is_auxiliary) {
        if (random() % 2) {
          auxiliaries = shared;
        } else {
          for (int a = 0; a < 3; ++a) auxiliaries.push_back(static_cast<int>(random() % 16));
        }
      }
      if (border_is_auxiliary || random() % 2) auxiliaries.push_back(border);
      for (const int auxiliary : auxiliaries)
        combinations.insert(
            static_cast<std::uint16_t>(combination_index({background, border, auxiliary})));
    }
  }
  return {combinations.begin(), combinations.end()};
}

class MulticolourScoring : public ::testing::TestWithParam<MulticolourCase> {};

TEST_P(MulticolourScoring, SameAsTheRenderer) {
  const MulticolourCase c = GetParam();
  ConversionFixture fixture(c.edition);
  if (c.twin_colours)
    for (std::size_t k = 4; k < 8; ++k) fixture.linear_palette[k] = fixture.linear_palette[k - 4];
  const Conversion conversion = fixture.conversion();
  const std::int32_t error_range = c.extremes ? 16 * 200000 : 16 * 4000;
  auto scratch = std::make_unique<MulticolourScratch>();
  int exact = 0;   // best below its limit: reported exactly
  int beyond = 0;  // best at or above its limit: only bounded
  for (int cell = 0; cell < 12; ++cell) {
    const std::uint32_t seed = c.seed + 100 * static_cast<std::uint32_t>(cell);
    std::mt19937 random(seed);
    fixture.fill_noise(0, 2, seed);
    if (c.extremes)
      for (std::size_t i = 0; i < 2 * LINEAR_ROW_VALUES; ++i)
        fixture.linear.channels[i] = random() % 2 ? 65535 : 0;
    ErrorRows rows = noisy_rows(seed + 1, error_range);
    const int column = 8 * static_cast<int>(random() % 21);
    Carry carry_in{};
    for (std::int32_t& value : carry_in)
      value = static_cast<std::int32_t>(random() % (2u * error_range + 1)) - error_range;

    const CellInput input = cell_input(conversion, rows, 0, column / 8);
    for (int ch = 0; ch < 3; ++ch) {
      slot(rows, 0, column + 1, ch) += 7 * carry_in[static_cast<std::size_t>(ch)];
      slot(rows, 1, column + 1, ch) += carry_in[static_cast<std::size_t>(ch)];
    }

    for (int call = 0; call < c.calls; ++call) {
      std::vector<std::uint16_t> combinations = some_combinations(random, c.border_is_auxiliary);
      if (c.one_combination) combinations.resize(1);
      std::vector<Expected> expected;
      std::vector<std::int64_t> limits;
      for (const std::uint16_t combination : combinations) {
        const Registers registers = registers_of(combination);
        expected.push_back(best_render(conversion, column, rows, registers));
        const std::int64_t best = expected.back().error;
        switch (c.limits) {
          case Limits::none:
            limits.push_back(ERROR_BOUND_CELL);
            break;
          case Limits::hires_best:
            limits.push_back(best_hires(conversion, column, rows, registers.background));
            break;
          case Limits::tight: {
            const std::int64_t far = 1 + best / 4;
            const std::array<std::int64_t, 5> offsets = {
                -1 - static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(far)), -1, 0,
                1, 1 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(far))};
            limits.push_back(best + offsets[random() % offsets.size()]);
            break;
          }
        }
      }
      score_multicolour(input, carry_in, fixture.linear_palette, combinations.data(), limits.data(),
                        combinations.size(), *scratch);

      for (std::size_t i = 0; i < combinations.size(); ++i) {
        const Registers registers = registers_of(combinations[i]);
        SCOPED_TRACE(::testing::Message()
                     << "cell " << cell << " call " << call << " background "
                     << registers.background << " border " << registers.border << " auxiliary "
                     << registers.auxiliary << " limit " << limits[i]);
        // What the scorer reported, and, where the processor has them, what
        // the character scorer gives for the combination alone.
        std::vector<std::pair<const char*, MulticolourBest>> results = {
            {"scorer", scratch->best[combinations[i]]}};
        if (ScoreCharacters* score_characters = kernel_table().score_characters)
          results.emplace_back(
              "character scorer",
              score_characters(input, carry_in, palette_by_channel(fixture.linear_palette),
                               registers, limits[i], nullptr));
        if (expected[i].error < limits[i])
          ++exact;
        else
          ++beyond;
        for (const auto& [scorer, got] : results) {
          SCOPED_TRACE(scorer);
          if (expected[i].error < limits[i]) {
            EXPECT_EQ(got.error, expected[i].error);
            EXPECT_EQ(got.character, expected[i].character);
            for (std::size_t ch = 0; ch < 3; ++ch)
              EXPECT_EQ(7 * got.carry[ch], expected[i].added[ch]);
          } else {
            EXPECT_GE(got.error, limits[i]);
          }
        }
      }
    }
  }
  RecordProperty("exact", exact);
  RecordProperty("beyond", beyond);
  if (c.limits == Limits::none) {
    EXPECT_EQ(beyond, 0);
  }
  if (c.limits == Limits::tight) {
    EXPECT_GT(exact, 0);
    EXPECT_GT(beyond, 0);
  }
}

// clang-format off
const MulticolourCase CASES[] = {
    // name                      edition     extremes limits             border=aux calls one   seed
    {"NoLimits",                 Edition::A, false,   Limits::none,       false,     2,    false, 1},
    {"NoLimitsExtremes",         Edition::B, true,    Limits::none,       false,     1,    false, 2},
    {"HiresLimits",              Edition::B, false,   Limits::hires_best, false,     2,    false, 3},
    {"HiresLimitsExtremes",      Edition::A, true,    Limits::hires_best, false,     1,    false, 4},
    {"TightLimits",              Edition::A, false,   Limits::tight,      false,     2,    false, 5},
    {"TightLimitsExtremes",      Edition::B, true,    Limits::tight,      false,     1,    false, 6},
    {"BorderIsAuxiliary",        Edition::B, false,   Limits::none,       true,      2,    false, 7},
    {"BorderIsAuxiliaryTight",   Edition::A, false,   Limits::tight,      true,      1,    false, 8},
    {"OneCombination",           Edition::A, false,   Limits::none,       false,     8,    true,  9},
    {"OneCombinationTight",      Edition::B, true,    Limits::tight,      false,     8,    true,  10},
    {"TwinColours",              Edition::A, false,   Limits::none,       false,     2,    false, 11, true},
    {"TwinColoursOneCombination",Edition::B, false,   Limits::none,       false,     8,    true,  12, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cells, MulticolourScoring, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MulticolourCase>& info) {
                           return std::string(info.param.name);
                         });

// Two different colours whose pair errors are exactly equal: the renderer
// keeps the lower selector, and so must every way of scoring.  The tied pair's
// pixels lie at T; the tied colours differ from T by -1008 and +1008 in red
// alone, and 7 * 1008 is a multiple of 16, so with -8 in the second pixel's
// slot each leaves the second pixel an error of the same size.
struct TieCase {
  const char* name;
  int lower;                  // the selector holding one tied colour
  int higher;                 // the selector holding the other
  bool nearer_colour_higher;  // +1008 at the higher selector, else at the lower
  // The tie in the second row, after the first row's exact colours have split
  // the render of character 5 and auxiliary colour 9 off on its own (the tree
  // follows such a render alone); else in the first pair, all pixels at T.
  bool after_split = false;
  // The first pair's pixels are exactly the higher selector's colour, which
  // every render holding it takes there, through whichever selector (so the
  // tree keeps them together, the colour required); the tie comes in the
  // second pair, and the pixels after it make the two choices end apart.
  bool taken_before = false;
};

void PrintTo(const TieCase& c, std::ostream* out) { *out << c.name; }

class MulticolourTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(MulticolourTies, LowerSelectorWins) {
  const TieCase c = GetParam();
  constexpr std::int32_t T = 30000;
  constexpr int BACKGROUND = 8, CHARACTER = 5, BORDER = 3, AUXILIARY = 9;
  constexpr std::array<int, 4> SELECTOR_COLOUR = {BACKGROUND, CHARACTER, BORDER, AUXILIARY};
  ConversionFixture fixture(Edition::A);
  fixture.linear_palette.fill({0, 0, 0});  // far from every pixel
  const LinearColour below{T - 1008, T, T};
  const LinearColour above{T + 1008, T, T};
  fixture.linear_palette[static_cast<std::size_t>(SELECTOR_COLOUR[c.lower])] =
      c.nearer_colour_higher ? below : above;
  fixture.linear_palette[static_cast<std::size_t>(SELECTOR_COLOUR[c.higher])] =
      c.nearer_colour_higher ? above : below;
  ErrorRows rows = zero_rows();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) fixture.set_grey(y, x, T);
  if (c.after_split) {
    const LinearColour character{10000, 50000, 10000};
    const LinearColour auxiliary{50000, 10000, 50000};
    fixture.linear_palette[CHARACTER] = character;
    fixture.linear_palette[AUXILIARY] = auxiliary;
    for (int x = 0; x < 8; ++x) fixture.set_linear(0, x, x / 2 == 1 ? auxiliary : character);
    slot(rows, 1, 7) = -8;  // pixel 6, the second of the second row's first pair
  } else if (c.taken_before) {
    const LinearColour higher =
        fixture.linear_palette[static_cast<std::size_t>(SELECTOR_COLOUR[c.higher])];
    const std::int32_t after = c.nearer_colour_higher ? -567 : 567;
    for (int x = 0; x < 8; ++x) {
      if (x < 2)
        fixture.set_linear(0, x, higher);
      else
        fixture.set_grey(0, x, x < 4 ? T : T + after);
    }
    slot(rows, 0, 4) = -8;  // pixel 3, the second of the tied pair
  } else {
    slot(rows, 0, 2) = -8;  // pixel 1
  }
  const Conversion conversion = fixture.conversion();
  const CellInput input = cell_input(conversion, rows, 0, 0);
  const Carry carry_in{};

  const Registers registers{BACKGROUND, BORDER, AUXILIARY};
  const Expected expected = best_render(conversion, 0, rows, registers);
  // Alone, and among all the background's and border's auxiliary colours,
  // which the tree scores together.
  std::vector<std::uint16_t> all_auxiliaries;
  for (int auxiliary = 0; auxiliary < 16; ++auxiliary)
    all_auxiliaries.push_back(
        static_cast<std::uint16_t>(combination_index({BACKGROUND, BORDER, auxiliary})));
  // And among all the background's, where renders of other borders hold the
  // tied colours through other selectors.
  std::vector<std::uint16_t> all_borders;
  for (int border = 0; border < 8; ++border)
    for (int auxiliary = 0; auxiliary < 16; ++auxiliary)
      all_borders.push_back(
          static_cast<std::uint16_t>(combination_index({BACKGROUND, border, auxiliary})));
  const auto combination = static_cast<std::uint16_t>(combination_index(registers));
  auto scratch = std::make_unique<MulticolourScratch>();
  std::vector<std::pair<const char*, MulticolourBest>> results;
  for (const auto& [name, combinations] :
       {std::pair{"scorer, alone", std::vector<std::uint16_t>{combination}},
        std::pair{"scorer, among sixteen", all_auxiliaries},
        std::pair{"scorer, among all borders", all_borders}}) {
    const std::vector<std::int64_t> limits(combinations.size(), ERROR_BOUND_CELL);
    score_multicolour(input, carry_in, fixture.linear_palette, combinations.data(), limits.data(),
                      combinations.size(), *scratch);
    results.emplace_back(name, scratch->best[combination]);
  }
  // Every other combination of the background, too, as the renderer has it.
  {
    SCOPED_TRACE("among all borders");
    expect_as_renderer(conversion, rows, *scratch, all_borders,
                       std::vector<std::int64_t>(all_borders.size(), ERROR_BOUND_CELL));
  }
  if (ScoreCharacters* score_characters = kernel_table().score_characters)
    results.emplace_back(
        "character scorer",
        score_characters(input, carry_in, palette_by_channel(fixture.linear_palette), registers,
                         ERROR_BOUND_CELL, nullptr));
  for (const auto& [scorer, got] : results) {
    SCOPED_TRACE(scorer);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.character, expected.character);
    for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_EQ(7 * got.carry[ch], expected.added[ch]);
  }
}

// clang-format off
const TieCase TIES[] = {
    // name                    lower higher  +1008 higher after split
    {"BackgroundAndBorder",    0,    2,      true},
    {"BorderAndBackground",    0,    2,      false},
    {"CharacterAndBorder",     1,    2,      true},
    {"CharacterAndAuxiliary",  1,    3,      false},
    {"BorderAndAuxiliary",     2,    3,      true},
    {"AuxiliaryAndBorder",     2,    3,      false},
    {"BackgroundAndAuxiliary", 0,    3,      false},
    {"BackgroundAndBorderAlone", 0,  2,      true,        true},
    {"BorderAndBackgroundAlone", 0,  2,      false,       true},
    {"CharacterAndBorderTakenBefore", 1, 2,  true,        false, true},
    {"BorderAndCharacterTakenBefore", 1, 2,  false,       false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Pairs, MulticolourTies, ::testing::ValuesIn(TIES),
                         [](const ::testing::TestParamInfo<TieCase>& info) {
                           return std::string(info.param.name);
                         });

// Combinations of few others share a best render when their colours come in
// the same selector order, and the same colours in another order share one
// unless two of them tie.  Here they tie in the first pair: colours 3 and 6 lie
// 1008 below and above the pixels, so each combination of a group must still
// get its own renderer's result.
struct AlikeCase {
  const char* name;
  std::vector<Registers> group;
  bool tie;  // colours 3 and 6 tie; else 6 is far off
  // The first combination's limit is its own best, which cuts it; every
  // other's is one above its own best.  Else no limits.
  bool first_cut = false;
  // The last combination's limit is above the others' (none cuts), so that it
  // is the one rendered.
  bool last_widest = false;
};

void PrintTo(const AlikeCase& c, std::ostream* out) { *out << c.name; }

class MulticolourAlike : public ::testing::TestWithParam<AlikeCase> {};

TEST_P(MulticolourAlike, EachAsTheRenderer) {
  const AlikeCase& c = GetParam();
  constexpr std::int32_t T = 30000;
  ConversionFixture fixture(Edition::A);
  fixture.linear_palette.fill({0, 0, 0});
  fixture.linear_palette[3] = {T - 1008, T, T};
  fixture.linear_palette[6] = c.tie ? LinearColour{T + 1008, T, T} : LinearColour{T, 0, T};
  fixture.linear_palette[2] = {T + 3000, T - 2000, T};
  ErrorRows rows = zero_rows();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) fixture.set_grey(y, x, T + (x % 3 == 2 ? 2500 : 0));
  slot(rows, 0, 2) = -8;  // pixel 1
  const Conversion conversion = fixture.conversion();
  const CellInput input = cell_input(conversion, rows, 0, 0);

  std::vector<std::uint16_t> combinations;
  for (const Registers& registers : c.group)
    combinations.push_back(static_cast<std::uint16_t>(combination_index(registers)));
  std::sort(combinations.begin(), combinations.end());
  std::vector<std::int64_t> limits(combinations.size(), ERROR_BOUND_CELL);
  if (c.first_cut)
    for (std::size_t i = 0; i < combinations.size(); ++i)
      limits[i] =
          best_render(conversion, 0, rows, registers_of(combinations[i])).error + (i == 0 ? 0 : 1);
  if (c.last_widest)
    for (std::size_t i = 0; i + 1 < combinations.size(); ++i) limits[i] = ERROR_BOUND_CELL - 1;
  auto scratch = std::make_unique<MulticolourScratch>();
  score_multicolour(input, Carry{}, fixture.linear_palette, combinations.data(), limits.data(),
                    combinations.size(), *scratch);
  expect_as_renderer(conversion, rows, *scratch, combinations, limits);
}

const AlikeCase ALIKE[] = {
    {"SwappedTied", {{8, 3, 6}, {8, 6, 3}}, true},
    {"SwappedTiedWithOthers", {{1, 3, 6}, {1, 6, 3}, {1, 3, 3}, {1, 1, 3}}, true},
    {"SwappedApart", {{8, 3, 6}, {8, 6, 3}, {8, 2, 6}}, false},
    {"SameOrder", {{3, 6, 6}, {3, 6, 3}, {3, 3, 6}, {3, 3, 3}, {3, 6, 12}}, true},
    {"SameOrderApart", {{2, 3, 3}, {2, 3, 2}, {2, 2, 3}}, false},
    {"SameOrderFirstCut", {{3, 6, 6}, {3, 6, 3}}, true, true},
    {"SwappedApartFirstCut", {{8, 3, 6}, {8, 6, 3}}, false, true},
    {"OtherBackgrounds", {{1, 3, 3}, {6, 3, 3}}, true},
    {"OtherOrderTied", {{3, 6, 12}, {6, 3, 12}}, true},
    {"OtherOrderApart", {{3, 6, 12}, {6, 3, 12}}, false},
    {"BackgroundAndAuxiliaryTied", {{3, 1, 6}, {6, 1, 3}}, true},
    {"ThreeOrdersTied", {{2, 3, 6}, {2, 6, 3}, {3, 2, 6}, {6, 3, 2}}, true},
    {"ThreeOrdersApart", {{2, 3, 6}, {2, 6, 3}, {3, 2, 6}, {6, 3, 2}}, false},
    {"OtherOrderApartFirstCut", {{3, 6, 12}, {6, 3, 12}}, false, true},
    // Character colour 3 ties with 6 in another selector.
    {"CharacterAndBorderTied", {{2, 6, 2}, {6, 2, 2}}, true},
    {"CharacterAndAuxiliaryTied", {{2, 2, 6}, {6, 2, 2}}, true},
    {"BackgroundAndCharacterTied", {{2, 6, 2}, {6, 2, 2}}, true, false, true},
    // (3, 6, 6) takes the render of (3, 3, 6), and with it the tie.
    {"SameOrderThenOtherTied", {{3, 3, 6}, {3, 6, 6}, {6, 3, 3}}, true},
};

INSTANTIATE_TEST_SUITE_P(Groups, MulticolourAlike, ::testing::ValuesIn(ALIKE),
                         [](const ::testing::TestParamInfo<AlikeCase>& info) {
                           return std::string(info.param.name);
                         });

// Border and auxiliary colours 3 and 6 tie in one pair, and the pairs after
// it favour the renders that took 6 there: so (8, 6, 3) renders better than
// (8, 3, 6), the first of the group, and must not take its best render, however
// the first one's renders end: all eight stopped at the limit in the first
// row or in the second, or the tie seen in one render only.
// The group's limit: none, or one above the best of (8, 6, 3), which (8, 3, 6)
// does not get under.
enum class AlikeLimit { none, above_second };

struct AlikeLimitCase {
  const char* name;
  std::array<std::int32_t, 8> characters;             // grey, about T; 0 for black
  std::array<std::array<std::int32_t, 8>, 2> pixels;  // grey, about T
  int tied_pixel;  // the second pixel of the tied pair, whose slot holds -8
  AlikeLimit limit;
  // The colours 3 and 6 in another two selectors, the second order again
  // rendering better.
  std::vector<Registers> group = {{8, 3, 6}, {8, 6, 3}};
};

void PrintTo(const AlikeLimitCase& c, std::ostream* out) { *out << c.name; }

class MulticolourAlikeLimits : public ::testing::TestWithParam<AlikeLimitCase> {};

TEST_P(MulticolourAlikeLimits, EachAsTheRenderer) {
  const AlikeLimitCase& c = GetParam();
  constexpr std::int32_t T = 30000;
  ConversionFixture fixture(Edition::A);
  fixture.linear_palette.fill({0, 0, 0});
  for (std::size_t k = 0; k < 8; ++k)
    if (c.characters[k] != 0)
      fixture.linear_palette[k] = {T + c.characters[k], T + c.characters[k], T + c.characters[k]};
  fixture.linear_palette[3] = {T - 1008, T, T};
  fixture.linear_palette[6] = {T + 1008, T, T};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      fixture.set_grey(y, x,
                       T + c.pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
  ErrorRows rows = zero_rows();
  slot(rows, 0, c.tied_pixel + 1) = -8;
  const Conversion conversion = fixture.conversion();
  const CellInput input = cell_input(conversion, rows, 0, 0);

  const std::vector<Registers>& group = c.group;
  const std::int64_t limit = c.limit == AlikeLimit::none
                                 ? ERROR_BOUND_CELL
                                 : best_render(conversion, 0, rows, group[1]).error + 1;
  std::vector<std::uint16_t> combinations;
  for (const Registers& registers : group)
    combinations.push_back(static_cast<std::uint16_t>(combination_index(registers)));
  const std::vector<std::int64_t> limits(combinations.size(), limit);
  auto scratch = std::make_unique<MulticolourScratch>();
  score_multicolour(input, Carry{}, fixture.linear_palette, combinations.data(), limits.data(),
                    combinations.size(), *scratch);
  expect_as_renderer(conversion, rows, *scratch, combinations, limits);
}

const AlikeLimitCase ALIKE_LIMITS[] = {
    {"StopsInTheFirstRow",
     {1015, 1015, 3007, 0, 1015, 0, 0, 0},
     {{{0, 0, 3000, 0, 0, 0, 3000, 2500}, {3000, 2500, -1008, -1008, 0, 0, 3000, 3000}}},
     1,
     AlikeLimit::above_second},
    {"StopsInTheSecondRow",
     {0, 0, 1015, 0, 0, 0, 0, 0},
     {{{0, 0, 3000, -1008, -1008, 2500, 1008, 3000},
       {3000, -3000, -1008, 1008, -3000, 0, 0, -3000}}},
     1,
     AlikeLimit::above_second},
    // Only the render of character 5 takes that colour, exact, in the first
    // pair; only it comes to the second pair without error, where 3 and 6 tie.
    {"TiedInOneRender",
     {0, 0, 0, 0, 0, 5000, 0, 0},
     {{{5000, 5000, 0, 0, 1449, 1449, 1449, 1449}, {0, 0, 0, 0, 0, 0, 0, 0}}},
     3,
     AlikeLimit::none},
    // The same with no character colour black like the background: such twins
    // tie at every pair and hide the tie that matters.  In a render of lanes
    // 4-7, or of lanes 0-3.
    {"TiedInOneRenderOfEight",
     {-20000, -21000, -22000, 0, -23000, 5000, 0, -24000},
     {{{5000, 5000, 0, 0, 1449, 1449, 1449, 1449}, {0, 0, 0, 0, 0, 0, 0, 0}}},
     3,
     AlikeLimit::none},
    {"TiedInOneRenderOfFour",
     {-20000, -21000, 5000, 0, -23000, -22000, 0, -24000},
     {{{5000, 5000, 0, 0, 1449, 1449, 1449, 1449}, {0, 0, 0, 0, 0, 0, 0, 0}}},
     3,
     AlikeLimit::none},
    // Character 5 renders the first row exactly, and its render alone ties in
    // the second row's first pair (the -8 under pixel 7 moves no target there).
    {"TiedInTheSecondRow",
     {-20000, -21000, -22000, 0, -23000, 5000, 0, -24000},
     {{{5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000},
       {1449, 1449, 1449, 1449, 1449, 1449, 0, 0}}},
     7,
     AlikeLimit::none},
    {"BackgroundAndBorderInOneRender",
     {-20000, -21000, -22000, 0, -23000, 5000, 0, -24000},
     {{{5000, 5000, 0, 0, 1449, 1449, 1449, 1449}, {0, 0, 0, 0, 0, 0, 0, 0}}},
     3,
     AlikeLimit::none,
     {{3, 6, 9}, {6, 3, 9}}},
    {"BackgroundAndAuxiliaryInOneRender",
     {-20000, -21000, -22000, 0, -23000, 5000, 0, -24000},
     {{{5000, 5000, 0, 0, 1449, 1449, 1449, 1449}, {0, 0, 0, 0, 0, 0, 0, 0}}},
     3,
     AlikeLimit::none,
     {{3, 0, 6}, {6, 0, 3}}},
};

INSTANTIATE_TEST_SUITE_P(Groups, MulticolourAlikeLimits, ::testing::ValuesIn(ALIKE_LIMITS),
                         [](const ::testing::TestParamInfo<AlikeLimitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tessaline::testing
