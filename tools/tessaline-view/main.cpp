// tessaline-view: draws the VIC-20 screen held in a folder's four screen data
// files as a P6 picture.  Exit status 0 on success, 1 when the screen data
// cannot be read or the picture cannot be written, 2 for bad usage.

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/tessaline.h"

#ifndef TESSALINE_VERSION
#define TESSALINE_VERSION "unknown"
#endif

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
    "  -e, --edition=A|B    palette edition to draw with (default: A)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the screen data cannot be read or the\n"
    "picture cannot be written, 2 for bad usage.\n";

struct Options {
  std::string folder;
  std::optional<std::string> output;
  bool swatches = false;
  Edition edition = Edition::A;
  bool help = false;
  bool version = false;
};

std::optional<Edition> parse_edition(std::string_view text) {
  if (text == "A" || text == "a") return Edition::A;
  if (text == "B" || text == "b") return Edition::B;
  return std::nullopt;
}

struct OptionRule {
  char letter;
  std::string_view name;
  bool takes_value;
};

constexpr std::array<OptionRule, 5> OPTION_RULES = {{
    {'o', "output", true},
    {'e', "edition", true},
    {'s', "swatches", false},
    {'h', "help", false},
    {'V', "version", false},
}};

const OptionRule* find_option(std::string_view name) {
  for (const OptionRule& rule : OPTION_RULES)
    if (rule.name == name) return &rule;
  return nullptr;
}

const OptionRule* find_option(char letter) {
  for (const OptionRule& rule : OPTION_RULES)
    if (rule.letter == letter) return &rule;
  return nullptr;
}

// Applies one option as the user spelled it (shown); value is its argument
// when it takes one.  Gives the problem, or nothing when all is well.
std::optional<std::string> apply(Options& options, const OptionRule& rule, const std::string& shown,
                                 const std::string& value) {
  if (rule.name == "output") {
    if (value.empty()) return "option " + shown + " needs a file name";
    options.output = value;
  } else if (rule.name == "edition") {
    const std::optional<Edition> edition = parse_edition(value);
    if (!edition) return "option " + shown + " takes A or B, not '" + value + "'";
    options.edition = *edition;
  } else if (rule.name == "swatches") {
    options.swatches = true;
  } else if (rule.name == "help") {
    options.help = true;
  } else if (rule.name == "version") {
    options.version = true;
  }
  return std::nullopt;
}

// Parses the arguments in the usual way: short options may be bundled (-se B,
// -oFILE), long options take their value after '=' or as the next argument,
// and "--" ends the options.  Gives the first problem in error.
std::optional<Options> parse(const std::vector<std::string>& arguments, std::string& error) {
  Options options;
  std::vector<std::string> operands;
  const auto fail = [&](std::string message) {
    error = std::move(message);
    return std::nullopt;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      operands.insert(operands.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      arguments.end());
      break;
    }
    if (argument.size() > 2 && argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      const bool has_value = equals != std::string::npos;
      const std::string name = argument.substr(2, has_value ? equals - 2 : std::string::npos);
      const std::string shown = "--" + name;
      const OptionRule* rule = find_option(std::string_view(name));
      if (!rule) return fail("unknown option '" + shown + "'");
      std::string value;
      if (rule->takes_value) {
        if (has_value) {
          value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          return fail("option " + shown + " needs a value");
        }
      } else if (has_value) {
        return fail("option " + shown + " takes no value");
      }
      if (auto problem = apply(options, *rule, shown, value)) return fail(*problem);
      continue;
    }
    if (argument.size() > 1 && argument[0] == '-') {
      for (std::size_t k = 1; k < argument.size(); ++k) {
        const std::string shown = std::string("-") + argument[k];
        const OptionRule* rule = find_option(argument[k]);
        if (!rule) return fail("unknown option '" + shown + "'");
        std::string value;
        if (rule->takes_value) {
          // The rest of the bundle is the value, or else the next argument.
          if (k + 1 < argument.size()) {
            value = argument.substr(k + 1);
          } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
          } else {
            return fail("option " + shown + " needs a value");
          }
          k = argument.size();
        }
        if (auto problem = apply(options, *rule, shown, value)) return fail(*problem);
      }
      continue;
    }
    operands.push_back(argument);
  }
  if (options.help || options.version) return options;
  if (operands.empty()) return fail("no FOLDER given");
  if (operands.size() > 1) return fail("one FOLDER only, got '" + operands[1] + "' as well");
  options.folder = operands[0];
  return options;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s (try '%s --help')\n", PROGRAM, message.c_str(), PROGRAM);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str());
  return 1;
}

int view(int argc, char** argv) {
  std::string error;
  const std::optional<Options> options =
      parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), error);
  if (!options) return usage_error(error);
  if (options->help) {
    std::fputs(HELP, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options->version) {
    std::printf("%s %s\n", PROGRAM, TESSALINE_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  const ScreenRead read = read_screen_files(options->folder);
  if (!read.ok()) {
    const std::string name = read.file >= 0
                                 ? (std::filesystem::path(options->folder) /
                                    SCREEN_FILE_NAMES[static_cast<std::size_t>(read.file)])
                                       .string()
                                 : options->folder;
    return failure(screen_read_message(read, name));
  }
  const Result<Image> picture =
      draw_screen(read.screen, palette_of(options->edition), options->swatches);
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
  try {
    return tessaline::view(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tessaline-view: out of memory\n");
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tessaline-view: %s\n", error.what());
    return 1;
  }
}
