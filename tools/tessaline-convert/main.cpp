// tessaline-convert: any picture in, a folder of everything out.  Each picture
// is read and fitted to 168 x 160 by libvips in a process of its own (the
// program tessaline-convert-decoder: this one links no picture library),
// converted, and written into a folder of its own: preview.png, the four
// screen data files, picture.ppm (the picture that was converted) and
// picture.prg (a VIC-20 program showing it).  Several pictures are converted
// at once (-j), and each conversion's search runs on threads of its own
// (--threads); by default the two share the processors, so that one picture
// gets them all.  Exit status 0 when every picture was converted, 1 when any
// failed (the others are still converted), 2 for bad usage.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/file_set.h"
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
    "Convert pictures (JPEG, PNG, GIF, WebP, TIFF, PBM/PGM/PPM/PFM/PAM, HEIF/AVIF or\n"
    "SVG, any size up to the limits below; - reads standard input) into VIC-20\n"
    "screen data.  Each picture gets a folder\n"
    "holding preview.png, bitmap.bin, colour.bin, 900e.bin, 900f.bin,\n"
    "picture.ppm (the 168 x 160 picture that was converted) and picture.prg (a\n"
    "VIC-20 program that shows it; it needs the RAM expansion its picture needs,\n"
    "+8K for the pictures tried: tessaline-prg --report names it).\n"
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
    "      --crop=X,Y,W,H      take only the W x H pixels at X,Y of the picture\n"
    "                          before it is fitted (default: all of it)\n"
    "      --brightness=N      -100 to 100: two stops darker to two brighter\n"
    "      --contrast=N        -100 to 100, around the middle grey\n"
    "      --saturation=N      -100 (grey) to 100\n"
    "      --gamma=G           0.25 to 4: above 1 lifts the mid-tones\n"
    "                          (all four in linear light; default: no change)\n"
    "      --scale=N           enlarge preview.png N times, square pixels (1-16,\n"
    "                          default 1)\n"
    "      --ntsc              make picture.prg for an NTSC VIC-20 (default: PAL)\n"
    "      --d64               also write picture.d64, a 1541 disk image holding\n"
    "                          picture.prg (LOAD\"*\",8 loads it)\n"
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
  std::string palette = "a";  // a bundled palette's name or a palette file
  tools::Fit fit = tools::Fit::crop;
  Rgb background = {0, 0, 0};
  std::optional<tools::CropArea> crop;  // the whole picture when not given
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  int gamma = 100;  // hundredths
  int scale = 1;
  VideoStandard standard = VideoStandard::pal;
  bool disk = false;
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

// -100 to 100, with an optional sign.
std::optional<std::string> adjustment_value(const std::string& value, int& field) {
  const bool signed_text = !value.empty() && (value[0] == '-' || value[0] == '+');
  int size = 0;
  if (tools::number_value(signed_text ? value.substr(1) : value, 0, ADJUSTMENT_LIMIT, size))
    return tools::takes("-100 to 100", value);
  field = !value.empty() && value[0] == '-' ? -size : size;
  return std::nullopt;
}

// A decimal with at most two places, 0.25 to 4, kept in hundredths.
std::optional<std::string> gamma_value(const std::string& value, int& field) {
  const auto refused = [&] { return tools::takes("0.25 to 4", value); };
  const std::size_t point = value.find('.');
  const std::string whole = value.substr(0, point);
  std::string places = point == std::string::npos ? "" : value.substr(point + 1);
  if (whole.empty() || places.size() > 2 || (point != std::string::npos && places.empty()))
    return refused();
  places.resize(2, '0');
  int units = 0;
  int hundredths = 0;
  if (tools::number_value(whole, 0, 4, units) || tools::number_value(places, 0, 99, hundredths))
    return refused();
  const int gamma = units * 100 + hundredths;
  if (gamma < GAMMA_LOWEST || gamma > GAMMA_HIGHEST) return refused();
  field = gamma;
  return std::nullopt;
}

// X,Y,W,H: four whole numbers, the width and height at least 1.
std::optional<std::string> crop_value(const std::string& value,
                                      std::optional<tools::CropArea>& field) {
  std::array<int, 4> numbers{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t end = i + 1 < numbers.size() ? value.find(',', start) : value.size();
    if (end == std::string::npos ||
        tools::number_value(value.substr(start, end - start), i < 2 ? 0 : 1, 999999, numbers[i]))
      return tools::takes("X,Y,WIDTH,HEIGHT in pixels", value);
    start = end + 1;
  }
  field = tools::CropArea{numbers[0], numbers[1], numbers[2], numbers[3]};
  return std::nullopt;
}

constexpr std::array OPTIONS = {
    tools::option<&Options::output, tools::folder_name>('o', "output"),
    tools::option<&Options::palette, tools::edition_palette>('e', "edition"),
    tools::option<&Options::palette, tools::palette_name>(0, "palette"),
    tools::option<&Options::fit, fit_value>(0, "fit"),
    tools::option<&Options::background, colour_value>(0, "background"),
    tools::option<&Options::crop, crop_value>(0, "crop"),
    tools::option<&Options::brightness, adjustment_value>(0, "brightness"),
    tools::option<&Options::contrast, adjustment_value>(0, "contrast"),
    tools::option<&Options::saturation, adjustment_value>(0, "saturation"),
    tools::option<&Options::gamma, gamma_value>(0, "gamma"),
    tools::option<&Options::scale, tools::number_in<1, 16>>(0, "scale"),
    tools::flag<&Options::standard, VideoStandard::ntsc>(0, "ntsc"),
    tools::flag<&Options::disk>(0, "d64"),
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
  tools::PictureInput input;
  input.fit = options.fit;
  input.crop = options.crop;
  input.background = options.background;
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
  std::string picture;      // as given
  tools::SetFolder folder;  // where its outputs go
  std::string problem;      // set before the work when it cannot be done at all
  bool repeat = false;      // the same picture was named before: converted once
};

// Whether two names are the same picture: the same file, or the same path.
bool same_picture(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error) && !error) return true;
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}
// The names of a picture's files, known before it is converted so that every
// one is checked before anything is written.
std::vector<std::string> output_names(const Options& options) {
  std::vector<std::string> names = {tools::PREVIEW_PNG_NAME};
  names.insert(names.end(), std::begin(SCREEN_FILE_NAMES), std::end(SCREEN_FILE_NAMES));
  names.insert(names.end(), {PICTURE_FILE_NAME, PROGRAM_FILE_NAME});
  if (options.disk) names.push_back(DISK_FILE_NAME);
  return names;
}

// What stops a picture's outputs from going into its folder as it is now, or
// nothing: a link or a file in the folder's place, or an output that would
// replace an input.
std::string folder_problem(const Options& options, const Job& job,
                           std::span<const tools::InputFile> inputs) {
  const tools::SetFolder& where = job.folder;
  const fs::path folder =
      where.child.empty() ? fs::path(where.folder) : fs::path(where.folder) / where.child;
  if (tools::replaced_input(folder.string(), inputs)) {
    const bool bare = !options.output && fs::path(job.picture).extension().empty();
    return job.picture + ": its output folder " + where.shown + "/ would be the picture itself" +
           (bare ? " (it has no extension: give -o FOLDER)" : "");
  }
  std::error_code error;
  const fs::file_status status =
      where.child.empty() ? fs::status(folder, error) : fs::symlink_status(folder, error);
  if (fs::is_symlink(status)) return where.shown + ": is a symbolic link, not followed";
  if (!fs::exists(status)) return {};
  if (!fs::is_directory(status)) return where.shown + ": is not a folder";
  for (const std::string& name : output_names(options))
    if (const tools::InputFile* input = tools::replaced_input((folder / name).string(), inputs))
      return tools::overwrite_message(where.shown + "/" + name, "the picture", *input);
  return {};
}

// Each picture's folder: -o itself for one picture, else a folder named after
// the picture's base name in -o (or here), and what stops it, all found
// before any picture is converted.
std::vector<Job> plan_jobs(const Options& options, std::span<const tools::InputFile> inputs) {
  std::string output = options.output.value_or(".");
  while (output.size() > 1 && output.ends_with('/')) output.pop_back();
  std::vector<Job> jobs;
  std::map<fs::path, std::string> taken;  // folder -> the picture that has it
  for (const std::string& picture : options.pictures) {
    Job job{picture, {}, {}};
    const std::string base = fs::path(picture).stem().string();
    if (options.output && options.pictures.size() == 1)
      job.folder = {output, "", output};
    else
      job.folder = {output, base, options.output ? (fs::path(output) / base).string() : base};
    const fs::path key = (fs::path(output) / job.folder.child).lexically_normal();
    const auto earlier_same = std::find_if(jobs.begin(), jobs.end(), [&](const Job& other) {
      return other.problem.empty() && !other.repeat && same_picture(other.picture, picture);
    });
    if (earlier_same != jobs.end()) {
      job.repeat = true;
    } else if (picture == "-" && job.folder.child == "-") {
      // Standard input has no name to make a folder of.
      job.problem = "-: standard input has no name for a folder: convert it alone with -o FOLDER";
    } else if (base.empty() || base == "." || base == "..") {
      job.problem = picture + ": cannot name an output folder after it";
    } else if (const auto earlier = taken.find(key); earlier != taken.end()) {
      job.problem = picture + ": its output folder " + job.folder.shown + " is " + earlier->second +
                    "'s already";
    } else {
      taken.emplace(key, picture);
      job.problem = folder_problem(options, job, inputs);
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::string seconds_since(Clock::time_point start) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s",
                std::chrono::duration<double>(Clock::now() - start).count());
  return text;
}

// What report_progress needs, handed through the converter as its void* context. It only borrows
// the board and the picture's name, which must both last until the conversion returns.
struct Progress {
  tools::ProgressBoard* board;
  std::size_t line;
  const std::string* picture;
  Clock::time_point start;
};

void report_progress(int cell_line, void* context) {
  const Progress& progress = *static_cast<const Progress*>(context);
  // Leaves before any text is put together, so a hidden board costs next to nothing.
  if (!progress.board->shown) return;
  tools::board_update(*progress.board, progress.line,
                      *progress.picture + ": cell line " + std::to_string(cell_line + 1) +
                          " of 80, " + seconds_since(progress.start));
}

// Converts one picture and writes its folder; gives the failure in words, or
// nothing.
std::optional<std::string> convert_one(const Options& options, const ConvertOptions& conversion,
                                       const Job& job, std::span<const tools::InputFile> inputs,
                                       tools::ProgressBoard& board, std::size_t line) {
  const Clock::time_point start = Clock::now();
  const tools::LoadedPicture loaded = tools::load_picture(job.picture, picture_input(options));
  if (!loaded.problem.empty()) return job.picture + ": " + loaded.problem;
  const Result<Image> adjusted = adjust_picture(
      loaded.picture, {options.brightness, options.contrast, options.saturation, options.gamma});
  if (!adjusted) return job.picture + ": " + error_text(adjusted.error);

  const Progress progress{&board, line, &job.picture, start};
  const Result<ConvertedPicture> converted =
      convert_picture(*adjusted, conversion, report_progress, const_cast<Progress*>(&progress));
  if (!converted) return job.picture + ": " + error_text(converted.error);

  // The library's files, with the preview as a PNG in place of its P6 file.
  const OutputChoice choice{
      .preview = false,
      .picture = true,
      .programs = options.standard == VideoStandard::ntsc ? ProgramFiles::ntsc : ProgramFiles::pal,
      .disks = options.disk};
  Result<ConversionFiles> outputs = conversion_files(*adjusted, *converted, choice);
  if (!outputs) return job.picture + ": " + error_text(outputs.error);
  std::vector<OutputFile>& files = outputs->files;
  std::string problem;
  std::optional<std::vector<std::uint8_t>> png =
      tools::png_file_bytes(converted->preview, options.scale, problem);
  if (!png) return job.picture + ": " + tools::PREVIEW_PNG_NAME + ": " + problem;
  files.insert(files.begin(), {tools::PREVIEW_PNG_NAME, std::move(*png)});

  std::vector<std::string> names;
  for (const OutputFile& file : files) names.push_back(file.name);
  if (names != output_names(options))
    return job.picture + ": its files are not the ones that were checked, not written";
  if (std::optional<std::string> failed =
          tools::write_file_set(job.folder, files, inputs, "the picture"))
    return failed;
  tools::board_finish(
      board, line,
      job.picture + ": done in " + seconds_since(start) + ", in " + job.folder.shown + "/", false);
  return std::nullopt;
}

int convert_all(const Options& options) {
  // The palette is read once, before any picture: a bad one stops the run.
  const PaletteRead palette = choose_palette(options.palette);
  if (!palette.ok()) return tools::failure(PROGRAM, palette_read_message(palette, options.palette));
  std::vector<tools::InputFile> inputs;
  for (const std::string& picture : options.pictures) tools::add_input(inputs, picture);
  const std::vector<Job> jobs = plan_jobs(options, inputs);

  tools::ProgressBoard board;
  std::vector<std::string> lines;
  for (const Job& job : jobs) lines.push_back(job.picture + ": waiting");
  board_start(board, std::move(lines), !options.quiet && isatty(STDERR_FILENO) == 1);

  const Sharing sharing =
      share_processors(options,
                       static_cast<std::size_t>(std::count_if(
                           jobs.begin(), jobs.end(),
                           [](const Job& job) { return job.problem.empty() && !job.repeat; })),
                       processor_count());
  const ConvertOptions conversion{palette.palette, sharing.threads};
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
          problem = convert_one(options, conversion, jobs[i], inputs, board, i);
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

// Bad usage is settled first, so a wrong option gives status 2 even next to --help. With both
// --help and --version, the help is printed.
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
  return tessaline::tools::guarded(tessaline::PROGRAM, tessaline::run, argc, argv);
}
