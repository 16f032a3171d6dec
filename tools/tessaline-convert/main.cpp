// tessaline-convert: any picture in, a folder of everything out.  Each picture
// is read and fitted to 168 x 160 by libvips, converted, and written into a
// folder of its own: preview.png, the four screen data files, picture.ppm (the
// picture that was converted) and picture.prg (a VIC-20 program showing it).  Several pictures are
// converted at once, one per thread.  Exit status 0 when every picture was converted, 1 when any
// failed (the others are still converted), 2 for bad usage.

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "common/command_line.h"
#include "tessaline-convert/picture_input.h"
#include "tessaline-convert/progress_board.h"
#include "tessaline/tessaline.h"

namespace tessaline {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* PROGRAM = "tessaline-convert";

constexpr const char* HELP =
    "Usage: tessaline-convert [OPTIONS] PICTURE...\n"
    "Convert pictures (PNG, JPEG, GIF, WebP, TIFF, PPM/PGM/PAM and whatever else\n"
    "libvips reads, any size) into VIC-20 screen data.  Each picture gets a folder\n"
    "holding preview.png, bitmap.bin, colour.bin, 900e.bin, 900f.bin,\n"
    "picture.ppm (the 168 x 160 picture that was converted) and picture.prg (a\n"
    "VIC-20 program that shows it, for a machine with a +16K expansion).\n"
    "\n"
    "Options:\n"
    "  -o, --output=FOLDER     the folder for the outputs (with several pictures:\n"
    "                          the folder that holds one folder per picture);\n"
    "                          default: a folder named after each picture, here\n"
    "  -e, --edition=A|B       palette edition (default: A); the same as\n"
    "                          --palette=a or --palette=b\n"
    "      --palette=NAME|FILE the colours the screen shows, which the conversion\n"
    "                          dithers against and preview.png is drawn in: a, b,\n"
    "                          vice-pal, vice-ntsc (the VICE emulator's), or a\n"
    "                          palette file (VICE .vpl, GIMP .gpl, or 16 lines of\n"
    "                          #rrggbb)\n"
    "      --fit=crop|pad|stretch\n"
    "                          how another shape fills 168 x 160: cover it and\n"
    "                          cut the middle out (default), fit inside it on the\n"
    "                          background, or stretch to it\n"
    "      --background=COLOUR behind transparent parts and around a padded\n"
    "                          picture: #rrggbb, black or white (default: black)\n"
    "      --scale=N           enlarge preview.png N times, square pixels (1-16,\n"
    "                          default 1)\n"
    "      --ntsc              make picture.prg for an NTSC VIC-20 (default: PAL)\n"
    "  -j, --jobs=N            pictures converted at once (default: the number\n"
    "                          of processors)\n"
    "  -q, --quiet             no progress lines (failures are still reported)\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Exit status: 0 when every picture was converted, 1 when any failed, 2 for\n"
    "bad usage.\n";

struct Options {
  std::vector<std::string> pictures;
  std::optional<std::string> output;
  std::string palette = "a";  // a bundled palette's name or a palette file
  tools::PictureInput input;
  int scale = 1;
  VideoStandard standard = VideoStandard::pal;
  unsigned jobs = 0;  // 0: one per processor
  bool quiet = false;
  bool help = false;
  bool version = false;
};

constexpr std::array<tools::OptionRule, 11> OPTION_RULES = {{
    {'o', "output", true},
    {'e', "edition", true},
    {0, "palette", true},
    {0, "fit", true},
    {0, "background", true},
    {0, "scale", true},
    {0, "ntsc", false},
    {'j', "jobs", true},
    {'q', "quiet", false},
    {'h', "help", false},
    {'V', "version", false},
}};

std::optional<int> parse_number(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<Rgb> parse_colour(std::string text) {
  if (text == "black") return Rgb{0, 0, 0};
  if (text == "white") return Rgb{255, 255, 255};
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return std::nullopt;
  Rgb rgb{};
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    rgb[i / 2] = static_cast<std::uint8_t>(rgb[i / 2] * 16 + digit);
  }
  return rgb;
}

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
    const std::string& value = given.value;
    if (name == "output") {
      if (value.empty()) return fail("option " + given.shown + " needs a folder name");
      options.output = value;
    } else if (name == "edition") {
      const std::optional<Edition> edition = tools::parse_edition(value);
      if (!edition) return fail("option " + given.shown + " takes A or B, not '" + value + "'");
      options.palette.assign(1, *edition == Edition::B ? 'b' : 'a');
    } else if (name == "palette") {
      if (value.empty()) return fail("option " + given.shown + " needs a name or a file");
      options.palette = value;
    } else if (name == "fit") {
      if (value == "crop") {
        options.input.fit = tools::Fit::crop;
      } else if (value == "pad") {
        options.input.fit = tools::Fit::pad;
      } else if (value == "stretch") {
        options.input.fit = tools::Fit::stretch;
      } else {
        return fail("option " + given.shown + " takes crop, pad or stretch, not '" + value + "'");
      }
    } else if (name == "background") {
      const std::optional<Rgb> colour = parse_colour(value);
      if (!colour)
        return fail("option " + given.shown + " takes #rrggbb, black or white, not '" + value +
                    "'");
      options.input.background = *colour;
    } else if (name == "scale") {
      const std::optional<int> scale = parse_number(value, 1, 16);
      if (!scale) return fail("option " + given.shown + " takes 1 to 16, not '" + value + "'");
      options.scale = *scale;
    } else if (name == "jobs") {
      const std::optional<int> jobs = parse_number(value, 1, 1024);
      if (!jobs) return fail("option " + given.shown + " takes 1 to 1024, not '" + value + "'");
      options.jobs = static_cast<unsigned>(*jobs);
    } else if (name == "ntsc") {
      options.standard = VideoStandard::ntsc;
    } else if (name == "quiet") {
      options.quiet = true;
    } else if (name == "help") {
      options.help = true;
    } else if (name == "version") {
      options.version = true;
    }
  }
  if (options.help || options.version) return options;
  if (line->operands.empty()) return fail("no PICTURE given");
  options.pictures = line->operands;
  return options;
}

// One picture's work.
struct Job {
  std::string picture;  // as given
  fs::path folder;      // where its outputs go
  std::string problem;  // set before the work when it cannot be done at all
};

// Each picture's folder: -o itself for one picture, else a folder named after
// the picture's base name in -o (or here).
std::vector<Job> plan_jobs(const Options& options) {
  std::vector<Job> jobs;
  std::map<fs::path, std::string> taken;  // folder -> the picture that has it
  for (const std::string& picture : options.pictures) {
    Job job{picture, {}, {}};
    const fs::path base = fs::path(picture).stem();
    if (options.output && options.pictures.size() == 1)
      job.folder = *options.output;
    else
      job.folder = (options.output ? fs::path(*options.output) : fs::path(".")) / base;
    const fs::path key = job.folder.lexically_normal();
    if (base.empty() || base == "." || base == "..") {
      job.problem = picture + ": cannot name an output folder after it";
    } else if (const auto earlier = taken.find(key); earlier != taken.end()) {
      job.problem = picture + ": its output folder " + job.folder.string() + " is " +
                    earlier->second + "'s already";
    } else {
      taken.emplace(key, picture);
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::string system_reason(int error) { return std::strerror(error ? error : EIO); }

std::string seconds_since(Clock::time_point start) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s",
                std::chrono::duration<double>(Clock::now() - start).count());
  return text;
}

struct Progress {
  tools::ProgressBoard* board;
  std::size_t line;
  const std::string* picture;
  Clock::time_point start;
};

void report_progress(int cell_line, void* context) {
  const Progress& progress = *static_cast<const Progress*>(context);
  if (!progress.board->shown) return;
  tools::board_update(*progress.board, progress.line,
                      *progress.picture + ": cell line " + std::to_string(cell_line + 1) +
                          " of 80, " + seconds_since(progress.start));
}

struct OutputFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Converts one picture and writes its folder; gives the failure in words, or
// nothing.
std::optional<std::string> convert_one(const Options& options, const ConvertOptions& conversion,
                                       const Job& job, const std::vector<fs::path>& inputs,
                                       tools::ProgressBoard& board, std::size_t line) {
  const Clock::time_point start = Clock::now();
  const tools::LoadedPicture loaded = tools::load_picture(job.picture, options.input);
  if (!loaded.problem.empty()) return job.picture + ": " + loaded.problem;

  const Progress progress{&board, line, &job.picture, start};
  const Result<ConvertedPicture> converted = convert_picture(
      loaded.picture, conversion, report_progress, const_cast<Progress*>(&progress));
  if (!converted) return job.picture + ": " + error_text(converted.error);

  std::vector<OutputFile> files;
  const Result<ScreenFiles> screen = screen_file_bytes(converted->screen);
  if (!screen) return job.picture + ": " + error_text(screen.error);
  for (std::size_t i = 0; i < screen->size(); ++i)
    files.push_back({SCREEN_FILE_NAMES[i], (*screen)[i]});
  const Result<std::vector<std::uint8_t>> picture = image_file_bytes(loaded.picture);
  if (!picture) return job.picture + ": " + error_text(picture.error);
  files.push_back({"picture.ppm", *picture});
  std::string problem;
  const std::optional<std::vector<std::uint8_t>> png =
      tools::png_file_bytes(converted->preview, options.scale, problem);
  if (!png) return job.picture + ": preview.png: " + problem;
  files.push_back({"preview.png", *png});
  const Result<VicProgram> program = make_vic_program(converted->screen, options.standard);
  if (!program) return job.picture + ": picture.prg: " + error_text(program.error);
  files.push_back({"picture.prg", program->bytes});

  std::error_code error;
  fs::create_directories(job.folder, error);
  if (error || !fs::is_directory(job.folder))
    return job.folder.string() +
           "/: cannot write: " + (error ? error.message() : system_reason(ENOTDIR));
  for (const OutputFile& file : files) {
    const fs::path path = job.folder / file.name;
    // An input is never overwritten, whatever the folders' names say.
    for (const fs::path& input : inputs)
      if (fs::equivalent(path, input, error))
        return path.string() + ": would overwrite the picture " + input.string() + ", not written";
    errno = 0;
    if (write_whole_file(path.string(), file.bytes) != Error::ok)
      return path.string() + ": cannot write: " + system_reason(errno);
  }
  if (board.shown)
    tools::board_update(
        board, line,
        job.picture + ": done in " + seconds_since(start) + ", in " + job.folder.string() + "/");
  return std::nullopt;
}

int convert_all(const Options& options) {
  const PaletteRead palette = choose_palette(options.palette);
  if (!palette.ok()) return tools::failure(PROGRAM, palette_read_message(palette, options.palette));
  const ConvertOptions conversion{palette.palette};
  std::vector<Job> jobs = plan_jobs(options);
  std::vector<fs::path> inputs;
  for (const Job& job : jobs) inputs.emplace_back(job.picture);

  tools::ProgressBoard board;
  std::vector<std::string> lines;
  for (const Job& job : jobs) lines.push_back(job.picture + ": waiting");
  board_start(board, std::move(lines), !options.quiet && isatty(STDERR_FILENO) == 1);

  std::atomic<bool> failed = false;
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      std::optional<std::string> problem;
      if (!jobs[i].problem.empty()) {
        problem = jobs[i].problem;
      } else {
        try {
          problem = convert_one(options, conversion, jobs[i], inputs, board, i);
        } catch (const std::bad_alloc&) {
          problem = jobs[i].picture + ": " + error_text(Error::out_of_memory);
        }
      }
      if (problem) {
        failed = true;
        tools::board_fail(board, i, *problem);
      }
    }
  };
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads =
      std::min<std::size_t>(jobs.size(), options.jobs ? options.jobs : processors);
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  return failed ? 1 : 0;
}

int run(int argc, char** argv) {
  std::string problem;
  const std::optional<Options> options = parse(tools::arguments_of(argc, argv), problem);
  if (!options) return tools::usage_error(PROGRAM, problem);
  if (options->help) return tools::print(HELP);
  if (options->version) return tools::print(tools::version_text(PROGRAM));
  return convert_all(*options);
}

}  // namespace
}  // namespace tessaline

int main(int argc, char** argv) {
  if (VIPS_INIT(argc > 0 ? argv[0] : "tessaline-convert") != 0) {
    std::fprintf(stderr, "tessaline-convert: libvips cannot start: %s\n", vips_error_buffer());
    return 1;
  }
  // libvips' warnings would come between the program's own lines; a damaged
  // picture fails on them anyway, with its own message.
  g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING, [](const char*, GLogLevelFlags, const char*, void*) {}, nullptr);
  const int status = tessaline::tools::guarded(tessaline::PROGRAM, tessaline::run, argc, argv);
  vips_shutdown();
  return status;
}
