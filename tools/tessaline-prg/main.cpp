// tessaline-prg: makes the VIC-20 program that shows the screen held in a
// folder's four screen data files.  Exit status 0 on success, 1 when the
// screen data cannot be read or the program cannot be written, 2 for bad
// usage.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/file_set.h"
#include "tessaline/tessaline.h"

namespace tessaline {
namespace {

constexpr const char* PROGRAM = "tessaline-prg";

constexpr const char* HELP =
    "Usage: tessaline-prg [OPTIONS] FOLDER -o FILE\n"
    "Make a VIC-20 program (.prg) that shows the screen held in FOLDER's bitmap.bin,\n"
    "colour.bin, 900e.bin and 900f.bin (as written by tessaline).  The program\n"
    "needs an 8K or 16K RAM expansion; load it and RUN it, any key resets.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE    write the program to FILE (required)\n"
    "  -n, --ntsc           for an NTSC machine (6560; default: PAL, 6561)\n"
    "  -r, --report         print the program's sizes, the expansion it needs\n"
    "                       and the cycles of each cell line on standard output\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the screen data cannot be read or the\n"
    "program cannot be written, 2 for bad usage.\n";

struct Options {
  std::string folder;
  std::optional<std::string> output;
  VideoStandard standard = VideoStandard::pal;
  bool report = false;
  bool help = false;
  bool version = false;
};

constexpr std::array OPTIONS = {
    tools::option<&Options::output, tools::file_name>('o', "output"),
    tools::flag<&Options::standard, VideoStandard::ntsc>('n', "ntsc"),
    tools::flag<&Options::report>('r', "report"),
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
  if (!options.output) {
    problem = "no output file given (-o FILE)";
    return std::nullopt;
  }
  options.folder = *folder;
  return options;
}

int failure(const std::string& message) { return tools::failure(PROGRAM, message); }

int make(int argc, char** argv) {
  std::string problem;
  const std::optional<Options> options = parse(tools::arguments_of(argc, argv), problem);
  if (!options) return tools::usage_error(PROGRAM, problem);
  if (options->help) return tools::print(HELP);
  if (options->version) return tools::print(tools::version_text(PROGRAM));

  // An output never replaces one of the files it is made from.
  std::vector<tools::InputFile> inputs;
  for (const char* name : SCREEN_FILE_NAMES)
    tools::add_input(inputs, (std::filesystem::path(options->folder) / name).string());
  if (options->output)
    if (const tools::InputFile* input = tools::replaced_input(*options->output, inputs))
      return failure(tools::overwrite_message(*options->output, "the screen data file", *input));

  const Result<ScreenData> read = read_screen_files(options->folder);
  if (!read.ok()) return failure(screen_read_message(read, options->folder));
  const Result<VicProgram> program = make_vic_program(read.value, options->standard);
  if (!program) return failure(error_text(program.error));
  if (const Result<void> written = write_whole_file(*options->output, program->bytes); !written)
    return failure(*options->output + ": cannot write the program: " +
                   tools::system_reason(written.detail.system_error));
  if (options->report) return tools::print(program_report_text(program->report));
  return 0;
}

}  // namespace
}  // namespace tessaline

int main(int argc, char** argv) {
  return tessaline::tools::guarded(tessaline::PROGRAM, tessaline::make, argc, argv);
}
