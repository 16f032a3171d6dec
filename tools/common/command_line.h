// What the programs with options share: GNU-style option parsing and the
// one-line messages on standard error.
//
// Short options may be bundled (-se B, -oFILE), long options take their value
// after '=' or as the next argument, and "--" ends the options.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/palette.h"

namespace tessaline::tools {

struct OptionRule {
  char letter;  // 0 for a long option alone
  std::string_view name;
  bool takes_value;
};

struct GivenOption {
  const OptionRule* rule;
  std::string shown;  // as the user spelled it: "-o" or "--output"
  std::string value;  // its value, when it takes one
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

// The arguments after the program name, split into options and operands, or
// nothing with the first problem in `problem`.
std::optional<CommandLine> parse_command_line(std::span<const OptionRule> rules,
                                              const std::vector<std::string>& arguments,
                                              std::string& problem);

// The one operand a program takes, named `what` in the messages ("FOLDER"),
// or nothing with the problem in `problem`.
std::optional<std::string> one_operand(const CommandLine& line, std::string_view what,
                                       std::string& problem);

// The arguments of main after the program's name.
std::vector<std::string> arguments_of(int argc, char** argv);

// "A", "a", "B" or "b".
std::optional<Edition> parse_edition(std::string_view text);

// "<program>: <message> (try '<program> --help')" on standard error; gives 2.
int usage_error(const char* program, const std::string& message);

// "<program>: <message>" on standard error; gives 1.
int failure(const char* program, const std::string& message);

// Prints the text on standard output; gives 0, or 1 when it cannot be written.
int print(const std::string& text);

// "<program> <version>" and a newline, for --version.
std::string version_text(const char* program);

// Runs body(argc, argv) and gives its status; a failed allocation or another
// exception on the way ends it with "<program>: <what>" and status 1.
int guarded(const char* program, int (*body)(int, char**), int argc, char** argv);

}  // namespace tessaline::tools
