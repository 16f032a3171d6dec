// tessaline-view: draws the VIC-20 screen held in a folder's four screen data
// files as a P6 picture.  Exit status 0 on success, 1 when the screen data
// cannot be read or the picture cannot be written, 2 for bad usage.

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "tessaline/tessaline.h"

namespace tessaline {
namespace {

constexpr const char* PROGRAM = "tessaline-view";

constexpr const char* HELP =
    "Usage: tessaline-view [OPTIONS] FOLDER\n"
    "Draw the VIC-20 screen held in FOLDER's bitmap.bin, colour.bin, 900e.bin and\n"
    "900f.bin (as written by tessaline) as a P6 PPM picture.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE    write the picture to FILE instead of standard output\n"
    "  -s, --swatches       draw the 200 x 160 preview layout, with each cell line's\n"
    "                       background, border and auxiliary colour at the right\n"
    "                       (default: the 168 x 160 picture alone)\n"
    "  -e, --edition=A|B    palette edition to draw with (default: A); the same as\n"
    "                       --palette=a or --palette=b\n"
    "      --palette=NAME|FILE\n"
    "                       the colours to draw with: a, b, vice-pal, vice-ntsc,\n"
    "                       or a palette file (VICE .vpl, GIMP .gpl, or 16 lines\n"
    "                       of #rrggbb)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the screen data cannot be read or the\n"
    "picture cannot be written, 2 for bad usage.\n";

struct Options {
  std::string folder;
  std::optional<std::string> output;
  bool swatches = false;
  std::string palette = "a";  // a bundled palette's name or a palette file
  bool help = false;
  bool version = false;
};

constexpr std::array<tools::OptionRule, 6> OPTION_RULES = {{
    {'o', "output", true},
    {'e', "edition", true},
    {0, "palette", true},
    {'s', "swatches", false},
    {'h', "help", false},
    {'V', "version", false},
}};

// The options and the folder, or nothing with the first problem in `problem`.
std::optional<Options> parse(const std::vector<std::string>& arguments, std::string& problem) {
  const std::optional<tools::CommandLine> line =
      tools::parse_command_line(OPTION_RULES, arguments, problem);
  if (!line) return std::nullopt;
  Options options;
  const auto fail = [&](std::string message) {
    problem = std::move(message);
    return std::nullopt;
  };
  for (const tools::GivenOption& given : line->options) {
    const std::string_view name = given.rule->name;
    if (name == "output") {
      if (given.value.empty()) return fail("option " + given.shown + " needs a file name");
      options.output = given.value;
    } else if (name == "edition") {
      const std::optional<Edition> edition = tools::parse_edition(given.value);
      if (!edition)
        return fail("option " + given.shown + " takes A or B, not '" + given.value + "'");
      options.palette.assign(1, *edition == Edition::B ? 'b' : 'a');
    } else if (name == "palette") {
      if (given.value.empty()) return fail("option " + given.shown + " needs a name or a file");
      options.palette = given.value;
    } else if (name == "swatches") {
      options.swatches = true;
    } else if (name == "help") {
      options.help = true;
    } else if (name == "version") {
      options.version = true;
    }
  }
  if (options.help || options.version) return options;
  const std::optional<std::string> folder = tools::one_operand(*line, "FOLDER", problem);
  if (!folder) return std::nullopt;
  options.folder = *folder;
  return options;
}

int failure(const std::string& message) { return tools::failure(PROGRAM, message); }

int view(int argc, char** argv) {
  std::string problem;
  const std::optional<Options> options = parse(tools::arguments_of(argc, argv), problem);
  if (!options) return tools::usage_error(PROGRAM, problem);
  if (options->help) return tools::print(HELP);
  if (options->version) return tools::print(tools::version_text(PROGRAM));

  const PaletteRead palette = choose_palette(options->palette);
  if (!palette.ok()) return failure(palette_read_message(palette, options->palette));
  const ScreenRead read = read_screen_files(options->folder);
  if (!read.ok()) return failure(screen_read_message(read, options->folder));
  const Result<Image> picture = draw_screen(read.screen, palette.palette, options->swatches);
  if (!picture) return failure(error_text(picture.error));

  const Result<std::vector<std::uint8_t>> file = image_file_bytes(*picture);
  if (!file) return failure(error_text(file.error));
  const std::vector<std::uint8_t>& bytes = *file;
  if (options->output) {
    if (write_whole_file(*options->output, bytes) != Error::ok)
      return failure(*options->output + ": cannot write the picture");
    return 0;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (!written || std::fflush(stdout) != 0)
    return failure("standard output: cannot write the picture");
  return 0;
}

}  // namespace
}  // namespace tessaline

int main(int argc, char** argv) {
  return tessaline::tools::guarded(tessaline::PROGRAM, tessaline::view, argc, argv);
}
