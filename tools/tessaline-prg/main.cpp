// tessaline-prg: makes the VIC-20 program that shows the screen held in a
// folder's four screen data files.  Exit status 0 on success, 1 when the
// screen data cannot be read or the program cannot be written, 2 for bad
// usage.

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    "colour.bin, 900e.bin and 900f.bin (as written by tessaline).  LOAD it and RUN\n"
    "it; a key returns to BASIC.  The expansion it needs depends on the picture:\n"
    "--report names it (+8K for the pictures tried, +16K for the busiest screens),\n"
    "and on a smaller machine or one of the other standard the program says so.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE    write the program to FILE (required)\n"
    "  -n, --ntsc           for an NTSC machine (6560; default: PAL, 6561)\n"
    "  -d, --d64            write a 1541 disk image (.d64) holding the program,\n"
    "                       named after FILE (also when FILE ends in .d64)\n"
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
  bool disk = false;
  bool help = false;
  bool version = false;
};

constexpr std::array OPTIONS = {
    tools::option<&Options::output, tools::file_name>('o', "output"),
    tools::flag<&Options::standard, VideoStandard::ntsc>('n', "ntsc"),
    tools::flag<&Options::disk>('d', "d64"),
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

namespace fs = std::filesystem;

// What is wrong with the input files before any is opened: one that is not a
// regular file (a FIFO would hang the read).  Empty when nothing is.
std::string input_problem(const Options& options) {
  for (const char* name : SCREEN_FILE_NAMES) {
    const fs::path input = fs::path(options.folder) / name;
    std::error_code error;
    const fs::file_status status = fs::status(input, error);
    if (!fs::exists(status)) continue;  // the read says why
    if (!fs::is_regular_file(status)) return input.string() + ": is not a regular file";
  }
  return {};
}

// The bytes the program would drop: colour-RAM values above 15 and $900E
// volume bits, named by file and byte.  Empty when there are none.
std::string dropped_bits(const std::string& folder) {
  struct Kept {
    const char* name;
    int mask;  // the bits the program keeps
    const char* what;
  };
  constexpr std::array<Kept, 2> kept = {
      {{"colour.bin", 0x0F, "is above 15"}, {"900e.bin", 0xF0, "sets volume bits"}}};
  for (const Kept& file : kept) {
    const fs::path path = fs::path(folder) / file.name;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      const int value = static_cast<unsigned char>(bytes[n]);
      if (value & ~file.mask)
        return path.string() + ": byte " + std::to_string(n) + " (" + std::to_string(value) + ") " +
               file.what + ", which the program cannot show";
    }
  }
  return {};
}

int make(int argc, char** argv) {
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

  if (const std::string problem = input_problem(*options); !problem.empty())
    return failure(problem);
  const Result<ScreenData> read = read_screen_files(options->folder);
  if (!read.ok()) return failure(screen_read_message(read, options->folder));
  if (const std::string dropped = dropped_bits(options->folder); !dropped.empty())
    return failure(dropped);
  const Result<VicProgram> program = make_vic_program(read.value, options->standard);
  if (!program) return failure(error_text(program.error));
  std::vector<std::uint8_t> bytes = program->bytes;
  const fs::path output(*options->output);
  std::string extension = output.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (options->disk || extension == ".d64") {
    const Result<std::vector<std::uint8_t>> disk =
        disk_image(program->bytes, output.stem().string(), "TESSALINE");
    if (!disk) return failure(*options->output + ": " + error_text(disk.error));
    bytes = *disk;
  }
  if (const Result<void> written = write_whole_file(*options->output, bytes); !written)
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
