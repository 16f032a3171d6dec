// tessaline-convert: any picture in, a folder of everything out.  Each picture
// is read and fitted to 168 x 160 by libvips, converted, and written into a
// folder of its own: preview.png, the four screen data files, picture.ppm (the
// picture that was converted) and picture.prg (a VIC-20 program showing it).  Several pictures are
// converted at once (-j), and each conversion's search runs on threads of its own (--threads); by
// default the two share the processors, so that one picture gets them all.  Exit status 0 when
// every picture was converted, 1 when any failed (the others are still converted), 2 for bad
// usage.

#include <unistd.h>

#include <algorithm>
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
#include "tessaline-convert/preview_png.h"
#include "tessaline-convert/progress_board.h"
#include "tessaline/tessaline.h"

namespace tessaline {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* PROGRAM = "tessaline-convert";

constexpr const char* HELP =
    "Usage: tessaline-convert [OPTIONS] PICTURE...\n"
    "Convert pictures (JPEG, PNG, GIF, WebP, TIFF, PBM/PGM/PPM/PFM, HEIF/AVIF or\n"
    "SVG, any size up to the limits below; - reads standard input) into VIC-20\n"
    "screen data.  Each picture gets a folder\n"
    "holding preview.png, bitmap.bin, colour.bin, 900e.bin, 900f.bin,\n"
    "picture.ppm (the 168 x 160 picture that was converted) and picture.prg (a\n"
    "VIC-20 program that shows it, for a machine with a +16K expansion).\n"
    "\n"
    "Options:\n"
    "  -o, --output=FOLDER     the folder for the outputs (with several pictures:\n"
    "                          the folder that holds one folder per picture);\n"
    "                          default: a folder named after each picture, here\n"
    "  -e, --edition=A|B       palette edition (default: A)\n"
    "      --fit=crop|pad|stretch\n"
    "                          how another shape fills 168 x 160: cover it and\n"
    "                          cut the middle out (default), fit inside it on the\n"
    "                          background, or stretch to it\n"
    "      --background=COLOUR behind transparent parts and around a padded\n"
    "                          picture: #rrggbb, black or white (default: black)\n"
    "      --scale=N           enlarge preview.png N times, square pixels (1-16,\n"
    "                          default 1)\n"
    "      --ntsc              make picture.prg for an NTSC VIC-20 (default: PAL)\n"
    "  -j, --jobs=N            pictures converted at once\n"
    "      --threads=N         threads for each picture's conversion (0: one per\n"
    "                          processor); the bytes are the same for any N\n"
    "      --max-pixels=N      refuse a picture of more than N pixels, from its\n"
    "                          header (default 100000000; a side is at most 65535)\n"
    "      --max-memory=MB     memory a picture's decoding may take (default 2048)\n"
    "      --time-limit=S      seconds a picture's decoding may take (default 60)\n"
    "  -q, --quiet             no progress lines (failures are still reported)\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "By default the pictures and the threads share the processors: -j times\n"
    "--threads is at most the number of processors, so one picture gets all of\n"
    "them and as many pictures as processors get one each.  Given alone, either\n"
    "option sets the other to fit; given both, both are taken as they are.\n"
    "\n"
    "Exit status: 0 when every picture was converted, 1 when any failed, 2 for\n"
    "bad usage.\n";

struct Options {
  std::vector<std::string> pictures;
  std::optional<std::string> output;
  Edition edition = Edition::A;
  tools::Fit fit = tools::Fit::crop;
  Rgb background = {0, 0, 0};
  int scale = 1;
  VideoStandard standard = VideoStandard::pal;
  int jobs = 0;      // 0: not given
  int threads = -1;  // -1: not given; 0: one per processor
  std::uint64_t max_pixels = tools::PictureLimits{}.pixels;
  std::uint64_t max_memory_mb = tools::PictureLimits{}.memory_mb;
  int time_limit = static_cast<int>(tools::PictureLimits{}.seconds);  // seconds
  bool quiet = false;
  bool help = false;
  bool version = false;
};

std::optional<std::string> fit_value(const std::string& value, tools::Fit& field) {
  if (value == "crop") {
    field = tools::Fit::crop;
  } else if (value == "pad") {
    field = tools::Fit::pad;
  } else if (value == "stretch") {
    field = tools::Fit::stretch;
  } else {
    return tools::takes("crop, pad or stretch", value);
  }
  return std::nullopt;
}

std::optional<std::string> colour_value(const std::string& value, Rgb& field) {
  const auto refused = [&] { return tools::takes("#rrggbb, black or white", value); };
  if (value == "black" || value == "white") {
    field = value == "black" ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    return std::nullopt;
  }
  const std::string digits = value.starts_with('#') ? value.substr(1) : value;
  if (digits.size() != 6) return refused();
  Rgb rgb{};
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i])));
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return refused();
    rgb[i / 2] = static_cast<std::uint8_t>(rgb[i / 2] * 16 + digit);
  }
  field = rgb;
  return std::nullopt;
}

constexpr std::array OPTIONS = {
    tools::option<&Options::output, tools::folder_name>('o', "output"),
    tools::option<&Options::edition, tools::edition_value>('e', "edition"),
    tools::option<&Options::fit, fit_value>(0, "fit"),
    tools::option<&Options::background, colour_value>(0, "background"),
    tools::option<&Options::scale, tools::number_in<1, 16>>(0, "scale"),
    tools::flag<&Options::standard, VideoStandard::ntsc>(0, "ntsc"),
    tools::option<&Options::jobs, tools::number_in<1, 1024>>('j', "jobs"),
    tools::option<&Options::threads, tools::number_in<0, 1024>>(0, "threads"),
    tools::option<&Options::max_pixels, tools::count_in<1, 1'000'000'000'000>>(0, "max-pixels"),
    tools::option<&Options::max_memory_mb, tools::count_in<64, 1'048'576>>(0, "max-memory"),
    tools::option<&Options::time_limit, tools::number_in<1, 86400>>(0, "time-limit"),
    tools::flag<&Options::quiet>('q', "quiet"),
    tools::flag<&Options::help>('h', "help"),
    tools::flag<&Options::version>('V', "version"),
};

// How the pictures are read and fitted, from the options.
tools::PictureInput picture_input(const Options& options) {
  tools::PictureInput input{options.fit, options.background, {}};
  input.limits.pixels = options.max_pixels;
  input.limits.memory_mb = options.max_memory_mb;
  input.limits.seconds = static_cast<unsigned>(options.time_limit);
  return input;
}

std::optional<Options> parse(const std::vector<std::string>& arguments, std::string& problem) {
  Options options;
  std::optional<std::vector<std::string>> pictures =
      tools::parse_options(OPTIONS, arguments, options, problem);
  if (!pictures) return std::nullopt;
  if (options.help || options.version) return options;
  if (pictures->empty()) {
    problem = "no PICTURE given";
    return std::nullopt;
  }
  options.pictures = std::move(*pictures);
  return options;
}

// How many pictures are converted at once, and on how many threads each.
struct Sharing {
  std::size_t jobs;
  unsigned threads;
};

// By default jobs x threads stays within the processors: as many pictures at
// once as there are processors (or pictures), and the processors shared out
// among them.  An option given alone sets the other to fit it.
Sharing share_processors(const Options& options, std::size_t pictures, unsigned processors) {
  const std::size_t work = std::max<std::size_t>(pictures, 1);
  const unsigned threads =
      options.threads == 0 ? processors : static_cast<unsigned>(std::max(options.threads, 0));
  std::size_t jobs = static_cast<std::size_t>(options.jobs);
  if (jobs == 0)
    jobs = options.threads < 0 ? std::min<std::size_t>(work, processors)
                               : std::clamp<std::size_t>(processors / threads, 1, work);
  jobs = std::min(jobs, work);
  if (options.threads >= 0) return {jobs, threads};
  return {jobs, std::max(1u, processors / static_cast<unsigned>(jobs))};
}

// One picture's work.
struct Job {
  std::string picture;  // as given
  fs::path folder;      // where its outputs go
  std::string problem;  // set before the work when it cannot be done at all
  bool repeat = false;  // the same picture was named before: converted once
};

// Whether two names are the same picture: the same file, or the same path.
bool same_picture(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error) && !error) return true;
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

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
    const auto earlier_same = std::find_if(jobs.begin(), jobs.end(), [&](const Job& other) {
      return other.problem.empty() && !other.repeat && same_picture(other.picture, picture);
    });
    if (earlier_same != jobs.end()) {
      job.repeat = true;
    } else if (base.empty() || base == "." || base == "..") {
      job.problem = picture + ": cannot name an output folder after it";
    } else if (picture != "-" && same_picture(job.folder.string(), picture)) {
      job.problem = picture +
                    ": its output folder would be the picture itself, as its name has "
                    "no extension; name one with -o";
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

// Converts one picture and writes its folder; gives the failure in words, or
// nothing.
std::optional<std::string> convert_one(const Options& options, unsigned threads, const Job& job,
                                       const std::vector<fs::path>& inputs,
                                       tools::ProgressBoard& board, std::size_t line) {
  const Clock::time_point start = Clock::now();
  const tools::LoadedPicture loaded = tools::load_picture(job.picture, picture_input(options));
  if (!loaded.problem.empty()) return job.picture + ": " + loaded.problem;

  const Progress progress{&board, line, &job.picture, start};
  const ConvertOptions convert_options{palette_of(options.edition), threads};
  const Result<ConvertedPicture> converted = convert_picture(
      loaded.picture, convert_options, report_progress, const_cast<Progress*>(&progress));
  if (!converted) return job.picture + ": " + error_text(converted.error);

  // The library's files, with the preview as a PNG in place of its P6 file.
  const OutputChoice choice{
      .preview = false,
      .picture = true,
      .programs = options.standard == VideoStandard::ntsc ? ProgramFiles::ntsc : ProgramFiles::pal};
  Result<ConversionFiles> outputs = conversion_files(loaded.picture, *converted, choice);
  if (!outputs) return job.picture + ": " + error_text(outputs.error);
  std::vector<OutputFile>& files = outputs->files;
  std::string problem;
  std::optional<std::vector<std::uint8_t>> png =
      tools::png_file_bytes(converted->preview, options.scale, problem);
  if (!png) return job.picture + ": " + tools::PREVIEW_PNG_NAME + ": " + problem;
  files.insert(files.begin(), {tools::PREVIEW_PNG_NAME, std::move(*png)});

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
    if (const Result<void> written = write_whole_file(path.string(), file.bytes); !written)
      return path.string() + ": cannot write: " + system_reason(written.detail.system_error);
  }
  tools::board_finish(
      board, line,
      job.picture + ": done in " + seconds_since(start) + ", in " + job.folder.string() + "/",
      false);
  return std::nullopt;
}

int convert_all(const Options& options) {
  std::vector<Job> jobs = plan_jobs(options);
  std::vector<fs::path> inputs;
  for (const Job& job : jobs) inputs.emplace_back(job.picture);

  tools::ProgressBoard board;
  std::vector<std::string> lines;
  for (const Job& job : jobs) lines.push_back(job.picture + ": waiting");
  board_start(board, std::move(lines), !options.quiet && isatty(STDERR_FILENO) == 1);

  const Sharing sharing =
      share_processors(options,
                       static_cast<std::size_t>(std::count_if(
                           jobs.begin(), jobs.end(),
                           [](const Job& job) { return job.problem.empty() && !job.repeat; })),
                       std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<bool> failed = false;
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      std::optional<std::string> problem;
      if (jobs[i].repeat) {
        tools::board_finish(board, i, jobs[i].picture + ": named again, converted once", false);
        continue;
      }
      if (!jobs[i].problem.empty()) {
        problem = jobs[i].problem;
      } else {
        try {
          problem = convert_one(options, sharing.threads, jobs[i], inputs, board, i);
        } catch (const std::bad_alloc&) {
          problem = jobs[i].picture + ": " + error_text(Error::out_of_memory);
        }
      }
      if (problem) {
        failed = true;
        tools::board_finish(board, i, *problem, true);
      }
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < sharing.jobs; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  tools::board_end(board);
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
  tessaline::tools::restrict_loaders();
  // Each picture is decoded by a process of its own: this program again.
  if (const std::optional<int> status = tessaline::tools::decoder_main(argc, argv)) {
    vips_shutdown();
    return *status;
  }
  const int status = tessaline::tools::guarded(tessaline::PROGRAM, tessaline::run, argc, argv);
  vips_shutdown();
  return status;
}
