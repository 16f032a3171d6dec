// Palettes by name and from files: the three forms read, the faults refused
// with their line, and the bundled emulator palettes equal to what the
// emulator shows (tests/data/palettes, measured by the emulator tests).

#include <gtest/gtest.h>

#include <string>

#include "tessaline/palette.h"
#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

// Colour k is (k, 16 k, 255 - k): sixteen colours, none alike.
Palette counting_palette() {
  Palette palette;
  for (std::size_t k = 0; k < palette.size(); ++k)
    palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(16 * k),
                  static_cast<std::uint8_t>(255 - k)};
  return palette;
}

// The counting palette in each form, one line per colour as `line` writes it
// (with k and its channels), after `head`.
template <typename Line>
std::string written(const std::string& head, Line line) {
  std::string text = head;
  const Palette palette = counting_palette();
  for (std::size_t k = 0; k < palette.size(); ++k) text += line(k, palette[k]);
  return text;
}

std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string plain_text() {
  return written("", [](std::size_t, const Rgb& c) {
    char line[16];
    std::snprintf(line, sizeof line, "#%02x%02x%02x\n", c[0], c[1], c[2]);
    return std::string(line);
  });
}

std::string gimp_text() {
  return written("GIMP Palette\nName: Counting\nColumns: 4\n#\n", [](std::size_t k, const Rgb& c) {
    return std::to_string(c[0]) + " " + std::to_string(c[1]) + "\t" + std::to_string(c[2]) +
           "\tcolour " + std::to_string(k) + "\n";
  });
}

std::string vice_text() {
  return written("#\n# VICE Palette file\n#\n\n", [](std::size_t k, const Rgb& c) {
    return "# colour " + std::to_string(k) + "\n" + hex(c[0], 2) + " " + hex(c[1], 2) + " " +
           hex(c[2], 2) + " " + hex(static_cast<unsigned>(k % 16), 1) + "\n";
  });
}

struct GoodCase {
  const char* what;
  std::string text;
  const char* file_name;
};

// Each form as written by its program, and as people's files differ from
// that: Windows line ends, a byte-order mark, blank lines, names, VICE
// numbers without the dither value, a VICE palette under another name.
TEST(PaletteFile, EachFormGivesItsColours) {
  std::string crlf;
  for (const char c : gimp_text()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string no_dither = vice_text();
  for (std::size_t at = no_dither.find(" 0\n"); at != std::string::npos;
       at = no_dither.find(" 0\n", at))
    no_dither.erase(at, 2);
  std::string spaced;
  for (const char c : plain_text())
    spaced += c == '\n' ? std::string(" named\n\n") : std::string(1, c);
  const GoodCase cases[] = {
      {"plain", plain_text(), "mine.txt"},
      {"plain, names and blank lines", "\n" + spaced, ""},
      {"plain, byte-order mark", "\xEF\xBB\xBF" + plain_text(), "mine.hex"},
      {"GIMP", gimp_text(), "mine.gpl"},
      {"GIMP, Windows line ends, any name", crlf, "mine.txt"},
      {"VICE", vice_text(), "mine.vpl"},
      {"VICE, no dither values, upper-case extension", no_dither, "MINE.VPL"},
      {"VICE, under another name", vice_text(), "mine.txt"},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PaletteRead read = palette_from_text(c.text, c.file_name);
    ASSERT_TRUE(read.ok()) << palette_read_message(read, c.file_name);
    EXPECT_EQ(read.palette, counting_palette());
  }
}

struct BadCase {
  const char* what;
  std::string text;
  const char* file_name;
  Error error;
  std::size_t line;
  std::string message;  // palette_read_message's, for file "f"
};

std::string with_line(std::string text, std::size_t line, const std::string& replacement) {
  std::size_t at = 0;
  for (std::size_t n = 1; n < line; ++n) at = text.find('\n', at) + 1;
  return text.replace(at, text.find('\n', at) - at, replacement);
}

TEST(PaletteFile, FaultsAreRefusedWithTheirLine) {
  // In gimp_text the colours are on lines 5 to 20; in vice_text on lines 6,
  // 8, ..., 36; in plain_text on lines 1 to 16.
  const BadCase cases[] = {
      {"empty", "", "f", Error::wrong_colour_count, 0,
       "f: a palette has 16 colours: 0 colours found"},
      {"fifteen", with_line(plain_text(), 16, ""), "f", Error::wrong_colour_count, 16,
       "f, line 16: a palette has 16 colours: 15 colours found"},
      {"seventeen", plain_text() + "#000000\n", "f", Error::wrong_colour_count, 17,
       "f, line 17: a palette has 16 colours: a 17th colour"},
      {"GIMP, 32 colours", gimp_text() + gimp_text().substr(13), "f.gpl", Error::wrong_colour_count,
       24, "f.gpl, line 24: a palette has 16 colours: a 17th colour"},
      {"plain, short form", with_line(plain_text(), 3, "#fff"), "f", Error::bad_colour_number, 3,
       "f, line 3: not a colour's numbers: '#fff', not #rrggbb"},
      {"plain, not hexadecimal", with_line(plain_text(), 2, "#12345g"), "f",
       Error::bad_colour_number, 2, "f, line 2: not a colour's numbers: '#12345g', not #rrggbb"},
      {"GIMP, a word", with_line(gimp_text(), 7, "12 x 40"), "f.gpl", Error::bad_colour_number, 7,
       "f.gpl, line 7: not a colour's numbers: 'x'"},
      {"GIMP, two numbers", with_line(gimp_text(), 9, "12 40"), "f.gpl", Error::bad_colour_number,
       9, "f.gpl, line 9: not a colour's numbers: only 2 of red, green and blue"},
      {"GIMP, negative", with_line(gimp_text(), 5, "-1 0 0"), "f.gpl", Error::bad_colour_number, 5,
       "f.gpl, line 5: not a colour's numbers: '-1'"},
      {"GIMP, 256", with_line(gimp_text(), 20, "0 256 0 Too green"), "f.gpl",
       Error::colour_value_out_of_range, 20,
       "f.gpl, line 20: a colour value out of range (0 to 255): '256'"},
      {"VICE, not hexadecimal", with_line(vice_text(), 8, "FF GG 00 0"), "f.vpl",
       Error::bad_colour_number, 8, "f.vpl, line 8: not a colour's numbers: 'GG'"},
      {"VICE, 100 hexadecimal", with_line(vice_text(), 10, "FF 100 00 0"), "f.vpl",
       Error::colour_value_out_of_range, 10,
       "f.vpl, line 10: a colour value out of range (0 to 255): '100'"},
      {"VICE, dither above F", with_line(vice_text(), 12, "FF 00 00 10"), "f.vpl",
       Error::colour_value_out_of_range, 12,
       "f.vpl, line 12: a colour value out of range (0 to 255): dither '10' above F"},
      {"VICE, a name after the numbers", with_line(vice_text(), 6, "00 00 FF 0 black"), "f.vpl",
       Error::bad_colour_number, 6, "f.vpl, line 6: not a colour's numbers: 'black'"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PaletteRead read = palette_from_text(c.text, c.file_name);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.line, c.line);
    EXPECT_EQ(palette_read_message(read, c.file_name), c.message);
  }
}

TEST(PaletteFile, FilesAreReadAndTheirFailuresNamed) {
  TempFolder work;
  write_file(work.path / "mine.vpl", vice_text());
  const PaletteRead read = read_palette_file(work.path / "mine.vpl");
  ASSERT_TRUE(read.ok()) << palette_read_message(read, "mine.vpl");
  EXPECT_EQ(read.palette, counting_palette());

  const PaletteRead missing = read_palette_file(work.path / "none.gpl");
  EXPECT_EQ(missing.error, Error::cannot_open);
  EXPECT_EQ(palette_read_message(missing, "none.gpl"),
            "none.gpl: cannot open: No such file or directory");
  EXPECT_EQ(read_palette_file(work.path).error, Error::cannot_read);
  write_file(work.path / "huge.txt", std::string(std::size_t{1} << 21, '\n'));
  EXPECT_EQ(read_palette_file(work.path / "huge.txt").error, Error::file_too_long);
}

TEST(PaletteFile, NamesChooseTheBundledPalettesAndAnythingElseIsAFile) {
  struct NameCase {
    const char* name;
    const Palette* palette;
  };
  const NameCase names[] = {
      {"a", &PALETTE_EDITION_A},         {"B", &PALETTE_EDITION_B}, {"vice-pal", &PALETTE_VICE_PAL},
      {"VICE-NTSC", &PALETTE_VICE_NTSC}, {"vice", nullptr},         {"a ", nullptr}};
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bundled_palette(c.name), c.palette);
    if (c.palette) {
      EXPECT_EQ(choose_palette(c.name).palette, *c.palette);
    }
  }
  const PaletteRead unknown = choose_palette("vice");
  EXPECT_EQ(palette_read_message(unknown, "vice"),
            "vice: cannot open: No such file or directory, nor a bundled palette (a, b, "
            "vice-pal, vice-ntsc)");
  TempFolder work;
  write_file(work.path / "mine.txt", plain_text());
  EXPECT_EQ(choose_palette((work.path / "mine.txt").string()).palette, counting_palette());
}

// What the emulator shows, colour by colour (measured again by the emulator
// tests into these files), is what the bundled palettes hold.
TEST(PaletteFile, TheEmulatorsColoursAreBundled) {
  for (const auto& [file, palette] : {std::pair{"vice-pal.txt", &PALETTE_VICE_PAL},
                                      std::pair{"vice-ntsc.txt", &PALETTE_VICE_NTSC}}) {
    SCOPED_TRACE(file);
    const PaletteRead read = read_palette_file(TEST_DATA / "palettes" / file);
    ASSERT_TRUE(read.ok()) << palette_read_message(read, file);
    EXPECT_EQ(read.palette, *palette);
  }
}

// A conversion with the options record: its preview is drawn in the palette
// given, and edition A's palette gives what the edition gives.
TEST(ConvertOptionsWhole, ThePaletteGivenIsTheOneDitheredAndDrawn) {
  const Result<Image> picture = image_read((TEST_DATA / "gradient").string());
  ASSERT_TRUE(picture);
  const Result<ConvertedPicture> edition = convert_picture(*picture, Edition::A);
  const Result<ConvertedPicture> options = convert_picture(*picture, ConvertOptions{});
  const Result<ConvertedPicture> vice = convert_picture(*picture, {PALETTE_VICE_PAL});
  ASSERT_TRUE(edition && options && vice);
  EXPECT_EQ(options->preview.pixels, edition->preview.pixels);
  EXPECT_EQ(screen_file_bytes(options->screen).value, screen_file_bytes(edition->screen).value);
  EXPECT_NE(screen_file_bytes(vice->screen).value, screen_file_bytes(edition->screen).value);
  EXPECT_EQ(vice->preview.pixels, draw_screen(vice->screen, PALETTE_VICE_PAL, true)->pixels);
}

}  // namespace
}  // namespace tessaline::testing
