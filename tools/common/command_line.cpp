#include "common/command_line.h"

#include <cstdio>
#include <exception>
#include <new>

#ifndef TESSALINE_VERSION
// Stands in when the build defines no version, so that version_text still has a string to append.
#define TESSALINE_VERSION "unknown"
#endif

namespace tessaline::tools {
namespace {

const OptionRule* find_option(std::span<const OptionRule> rules, std::string_view name) {
  for (const OptionRule& rule : rules)
    if (rule.name == name) return &rule;
  return nullptr;
}

const OptionRule* find_option(std::span<const OptionRule> rules, char letter) {
  // Rules without a short form hold letter 0, which must not count as a match for any character.
  for (const OptionRule& rule : rules)
    if (rule.letter != 0 && rule.letter == letter) return &rule;
  return nullptr;
}

}  // namespace

std::optional<CommandLine> parse_command_line(std::span<const OptionRule> rules,
                                              const std::vector<std::string>& arguments,
                                              std::string& problem) {
  CommandLine line;
  const auto fail = [&](std::string message) {
    problem = std::move(message);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // The + 1 leaves out "--" itself; everything after it is an operand, even when it starts
      // with a dash.
      line.operands.insert(line.operands.end(),
                           arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    if (argument.size() > 2 && argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      const bool has_value = equals != std::string::npos;
      // In "--output=x" the '=' is at index 8, so the name is the 6 characters from index 2. Only
      // the first '=' splits; later ones belong to the value.
      const std::string name = argument.substr(2, has_value ? equals - 2 : std::string::npos);
      const std::string shown = "--" + name;
      const OptionRule* rule = find_option(rules, std::string_view(name));
      if (!rule) return fail("unknown option '" + shown + "'");
      std::string value;
      if (rule->takes_value) {
        if (has_value) {
          value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
          // The next argument is taken whatever it looks like, so "--output -s" gives the value
          // "-s". Advancing i keeps it from being parsed again.
          value = arguments[++i];
        } else {
          return fail("option " + shown + " needs a value");
        }
      } else if (has_value) {
        return fail("option " + shown + " takes no value");
      }
      line.options.push_back({rule, shown, value});
      continue;
    }
    // A lone "-" is too short for this branch and becomes an operand.
    if (argument.size() > 1 && argument[0] == '-') {
      for (std::size_t k = 1; k < argument.size(); ++k) {
        const std::string shown = std::string("-") + argument[k];
        const OptionRule* rule = find_option(rules, argument[k]);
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
          // Ends the bundle, since its remaining letters were the value: "-seB" gives -s, then -e
          // with "B", and 'B' is not looked up as an option.
          k = argument.size();
        }
        line.options.push_back({rule, shown, value});
      }
      continue;
    }
    line.operands.push_back(argument);
  }
  return line;
}

std::optional<std::string> one_operand(const std::vector<std::string>& operands,
                                       std::string_view what, std::string& problem) {
  const std::string name(what);
  if (operands.empty()) {
    problem = "no " + name + " given";
    return std::nullopt;
  }
  if (operands.size() > 1) {
    problem = "one " + name + " only, got '" + operands[1] + "' as well";
    return std::nullopt;
  }
  return operands[0];
}

std::vector<std::string> arguments_of(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and the range is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

namespace {

std::optional<std::string> name_value(const std::string& value, std::optional<std::string>& field,
                                      std::string_view noun) {
  if (value.empty()) return "needs " + std::string(noun);
  field = value;
  return std::nullopt;
}

}  // namespace

std::string takes(std::string_view what, const std::string& value) {
  return "takes " + std::string(what) + ", not '" + value + "'";
}

std::optional<std::string> folder_name(const std::string& value,
                                       std::optional<std::string>& field) {
  return name_value(value, field, "a folder name");
}

std::optional<std::string> file_name(const std::string& value, std::optional<std::string>& field) {
  return name_value(value, field, "a file name");
}

std::optional<std::string> edition_value(const std::string& value, Edition& field) {
  if (value == "A" || value == "a") {
    field = Edition::A;
  } else if (value == "B" || value == "b") {
    field = Edition::B;
  } else {
    return takes("A or B", value);
  }
  return std::nullopt;
}

std::optional<std::string> edition_palette(const std::string& value, std::string& field) {
  Edition edition = Edition::A;
  if (std::optional<std::string> wrong = edition_value(value, edition)) return wrong;
  field.assign(1, edition == Edition::B ? 'b' : 'a');
  return std::nullopt;
}

std::optional<std::string> palette_name(const std::string& value, std::string& field) {
  if (value.empty()) return "needs a name or a file";
  field = value;
  return std::nullopt;
}

std::optional<std::string> count_value(const std::string& value, std::uint64_t low,
                                       std::uint64_t high, std::uint64_t& field) {
  const auto refused = [&] {
    return takes(std::to_string(low) + " to " + std::to_string(high), value);
  };
  // Digits alone, and few enough that the number cannot overflow.
  if (value.empty() || value.size() > 19) return refused();
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return refused();
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number < low || number > high) return refused();
  field = number;
  return std::nullopt;
}

std::optional<std::string> number_value(const std::string& value, int low, int high, int& field) {
  std::uint64_t number = 0;
  if (std::optional<std::string> wrong = count_value(value, static_cast<std::uint64_t>(low),
                                                     static_cast<std::uint64_t>(high), number))
    return wrong;
  field = static_cast<int>(number);
  return std::nullopt;
}

int usage_error(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s (try '%s --help')\n", program, message.c_str(), program);
  return 2;
}

int failure(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return 1;
}

int print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // fputs may only fill the buffer, so a full disk can first show when it is flushed.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string version_text(const char* program) {
  return std::string(program) + " " + TESSALINE_VERSION + "\n";
}

// bad_alloc comes first because it is a std::exception as well. Only exceptions on the calling
// thread arrive here; a thread started by the body must catch its own.
int guarded(const char* program, int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
  }
  return 1;
}

}  // namespace tessaline::tools
