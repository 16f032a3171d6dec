// tessaline-view: draws the VIC-20 screen held in a folder's four screen data
// files as a P6 picture.  Exit status 0 on success, 1 when the screen data
// cannot be read or the picture cannot be written, 2 for bad usage.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/file_set.h"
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

constexpr std::array OPTIONS = {
    tools::option<&Options::output, tools::file_name>('o', "output"),
    tools::option<&Options::palette, tools::edition_palette>('e', "edition"),
    tools::option<&Options::palette, tools::palette_name>(0, "palette"),
    tools::flag<&Options::swatches>('s', "swatches"),
    tools::flag<&Options::help>('h', "help"),
    tools::flag<&Options::version>('V', "version"),
};

// The options and the folder, or nothing with the first problem in `problem`.
std::optional<Options> parse(const std::vector<std::string>& arguments, std::string& problem) {
  Options options;
  const std::optional<std::vector<std::string>> operands =
      tools::parse_options(OPTIONS, arguments, options, problem);
  if (!operands) return std::nullopt;
  if (options.help || options.version) return options;
  const std::optional<std::string> folder = tools::one_operand(*operands, "FOLDER", problem);
  if (!folder) return std::nullopt;
  options.folder = *folder;
  return options;
}

int failure(const std::string& message) { return tools::failure(PROGRAM, message); }

// The input that standard output is, when it was sent into one (">>" keeps
// the file as it was until the picture is appended), or null.
const tools::InputFile* standard_output_input(std::span<const tools::InputFile> inputs) {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  for (const tools::InputFile& input : inputs)
    if (static_cast<std::uint64_t>(status.st_dev) == input.device &&
        static_cast<std::uint64_t>(status.st_ino) == input.inode)
      return &input;
  return nullptr;
}

int view(int argc, char** argv) {
  std::string problem;
  const std::optional<Options> options = parse(tools::arguments_of(argc, argv), problem);
  if (!options) return tools::usage_error(PROGRAM, problem);
  if (options->help) return tools::print(HELP);
  if (options->version) return tools::print(tools::version_text(PROGRAM));

  // An output never replaces one of the files it is made from.
  const std::vector<tools::InputFile> inputs = tools::screen_file_inputs(options->folder);
  if (const std::optional<std::string> problem =
          tools::replaces_screen_file(options->output, inputs))
    return failure(*problem);
  if (const tools::InputFile* input = standard_output_input(inputs))
    return failure("standard output is the screen data file " + input->path + ", not written");

  const PaletteRead palette = choose_palette(options->palette);
  if (!palette.ok()) return failure(palette_read_message(palette, options->palette));
  const Result<ScreenData> read = read_screen_files(options->folder);
  if (!read.ok()) return failure(screen_read_message(read, options->folder));
  const Result<Image> picture = draw_screen(read.value, palette.palette, options->swatches);
  if (!picture) return failure(error_text(picture.error));

  const Result<std::vector<std::uint8_t>> file = image_file_bytes(*picture);
  if (!file) return failure(error_text(file.error));
  const std::vector<std::uint8_t>& bytes = *file;
  if (options->output) {
    if (const Result<void> written = write_whole_file(*options->output, bytes); !written)
      return failure(*options->output + ": cannot write the picture: " +
                     tools::system_reason(written.detail.system_error));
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
