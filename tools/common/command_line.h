// What the programs with options share: GNU-style option parsing from a table
// of the program's options, and the one-line messages on standard error.
//
// Short options may be bundled (-se B, -oFILE), long options take their value
// after '=' or as the next argument, and "--" ends the options.

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// One option of a program's table: its letter and name, and how it fills its
// field of the program's Options.  fill reads the value (if the option takes
// one) into the field, or gives what is wrong with it, to follow "option -x ".
template <typename Options>
struct OptionEntry {
  char letter;  // 0 for a long option alone
  std::string_view name;
  bool takes_value;
  std::optional<std::string> (*fill)(Options& options, const std::string& value);
};

// How a value is read into a field of type T: nothing, or what is wrong.
template <typename T>
using ValueReader = std::optional<std::string> (*)(const std::string& value, T& field);

// The record and the type of a pointer to a member.
template <typename Member>
struct MemberOf;
template <typename Class, typename T>
struct MemberOf<T Class::*> {
  using Options = Class;
  using Field = T;
};

// An option without a value: given, it sets the field to Value.
template <auto Field, auto Value = true>
constexpr auto flag(char letter, std::string_view name) {
  using Options = typename MemberOf<decltype(Field)>::Options;
  return OptionEntry<Options>{
      letter, name, false, [](Options& options, const std::string&) -> std::optional<std::string> {
        options.*Field = Value;
        return std::nullopt;
      }};
}

// An option with a value, read into the field by Read.
template <auto Field, ValueReader<typename MemberOf<decltype(Field)>::Field> Read>
constexpr auto option(char letter, std::string_view name) {
  using Options = typename MemberOf<decltype(Field)>::Options;
  return OptionEntry<Options>{letter, name, true, [](Options& options, const std::string& value) {
                                return Read(value, options.*Field);
                              }};
}

// Readers of the values the programs share.  Each refuses a value it does not
// take with "takes ..., not '<value>'", or an empty name with "needs a ...".
std::optional<std::string> folder_name(const std::string& value, std::optional<std::string>& field);
std::optional<std::string> file_name(const std::string& value, std::optional<std::string>& field);
std::optional<std::string> edition_value(const std::string& value, Edition& field);
// -e A|B as the bundled palette "a" or "b"; --palette NAME|FILE as given.
std::optional<std::string> edition_palette(const std::string& value, std::string& field);
std::optional<std::string> palette_name(const std::string& value, std::string& field);
std::optional<std::string> number_value(const std::string& value, int low, int high, int& field);
template <int Low, int High>
std::optional<std::string> number_in(const std::string& value, int& field) {
  return number_value(value, Low, High, field);
}
std::optional<std::string> count_value(const std::string& value, std::uint64_t low,
                                       std::uint64_t high, std::uint64_t& field);
template <std::uint64_t Low, std::uint64_t High>
std::optional<std::string> count_in(const std::string& value, std::uint64_t& field) {
  return count_value(value, Low, High, field);
}

// "takes <what>, not '<value>'": the words for a value an option does not take.
std::string takes(std::string_view what, const std::string& value);

// Fills options from the options among the arguments and gives the operands,
// or nothing with the first problem in `problem`.  An unknown option or a
// missing value anywhere is found before any value is read; the values are
// then read in the order given, a later one of an option replacing an earlier.
template <typename Options>
std::optional<std::vector<std::string>> parse_options(
    std::span<const OptionEntry<std::type_identity_t<Options>>> table,
    const std::vector<std::string>& arguments, Options& options, std::string& problem) {
  std::vector<OptionRule> rules;
  for (const OptionEntry<Options>& entry : table)
    rules.push_back({entry.letter, entry.name, entry.takes_value});
  std::optional<CommandLine> line = parse_command_line(rules, arguments, problem);
  if (!line) return std::nullopt;
  for (const GivenOption& given : line->options) {
    const OptionEntry<Options>& entry = table[static_cast<std::size_t>(given.rule - rules.data())];
    if (std::optional<std::string> wrong = entry.fill(options, given.value)) {
      problem = "option " + given.shown + " " + *wrong;
      return std::nullopt;
    }
  }
  return std::move(line->operands);
}

// The one operand a program takes, named `what` in the messages ("FOLDER"),
// or nothing with the problem in `problem`.
std::optional<std::string> one_operand(const std::vector<std::string>& operands,
                                       std::string_view what, std::string& problem);

// The arguments of main after the program's name.
std::vector<std::string> arguments_of(int argc, char** argv);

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
