// Palettes from files: VICE .vpl, GIMP .gpl and 16 lines of #rrggbb, each
// read line by line, the first fault ending the read with its line.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "error/no_throw.h"
#include "io/stream.h"
#include "tessaline/palette.h"

namespace tessaline {

// A read that ran out of memory, for without_throwing.
PaletteRead failed(Error error, PaletteRead*) {
  PaletteRead read;
  read.error = error;
  return read;
}

namespace {

// Longer than any palette file of 16 colours and its comments could be.
constexpr std::size_t LONGEST_FILE = std::size_t{1} << 20;
constexpr std::size_t COLOURS = std::tuple_size_v<Palette>;

enum class Form { vice, gimp, plain };

PaletteRead fault(Error error, std::size_t line, std::string detail = {}) {
  PaletteRead read;
  read.error = error;
  read.line = line;
  read.detail = std::move(detail);
  return read;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The text's lines, trimmed; a UTF-8 byte-order mark before the first is
// dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(trimmed(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The first word of text (up to white space), and text after it.
std::string_view next_word(std::string_view& text) {
  text = trimmed(text);
  std::size_t end = 0;
  while (end < text.size() && !is_space(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

int digit_value(char c, int base) {
  const int value = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
  return value < base ? value : -1;
}

// The word as a number of that base, saturating far above any channel's
// range; nothing when it is not one.  Base 16 takes a "0x" before the digits.
std::optional<unsigned> number(std::string_view word, int base) {
  if (base == 16 && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  if (word.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : word) {
    const int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    value = std::min(value * static_cast<unsigned>(base) + static_cast<unsigned>(digit), 99999u);
  }
  return value;
}

std::string quoted(std::string_view word) {
  std::string text(1, '\'');
  text.append(word);
  text.push_back('\'');
  return text;
}

// "#rrggbb", then the end of the line or white space.
bool is_hex_colour_line(std::string_view line) {
  if (line.size() < 7 || line[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (digit_value(line[i], 16) < 0) return false;
  return line.size() == 7 || is_space(line[7]);
}

Form form_of(const std::vector<std::string_view>& lines, std::string_view file_name) {
  if (!lines.empty() && lines[0] == "GIMP Palette") return Form::gimp;
  const std::size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(file_name.substr(dot));
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".vpl") return Form::vice;
  }
  // Otherwise the first line that says anything tells: a colour line, or a
  // VICE palette's numbers under its comments.
  for (const std::string_view line : lines) {
    if (line.empty()) continue;
    if (is_hex_colour_line(line)) return Form::plain;
    if (line[0] != '#') return Form::vice;
  }
  return Form::plain;
}

// One colour line of the VICE or GIMP form: red, green, blue in `base`, then
// for VICE perhaps its dither value (0 to F), for GIMP perhaps a name.
PaletteRead read_numbers(std::string_view line, std::size_t at, Form form, Rgb& rgb) {
  const int base = form == Form::vice ? 16 : 10;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::string_view word = next_word(line);
    if (word.empty())
      return fault(Error::bad_colour_number, at,
                   "only " + std::to_string(c) + " of red, green and blue");
    const std::optional<unsigned> value = number(word, base);
    if (!value) return fault(Error::bad_colour_number, at, quoted(word));
    if (*value > 255) return fault(Error::colour_value_out_of_range, at, quoted(word));
    rgb[c] = static_cast<std::uint8_t>(*value);
  }
  if (form == Form::vice) {
    const std::string_view dither = next_word(line);
    if (!dither.empty()) {
      const std::optional<unsigned> value = number(dither, 16);
      if (!value) return fault(Error::bad_colour_number, at, quoted(dither));
      if (*value > 15)
        return fault(Error::colour_value_out_of_range, at, "dither " + quoted(dither) + " above F");
    }
    const std::string_view more = next_word(line);
    if (!more.empty()) return fault(Error::bad_colour_number, at, quoted(more));
  }
  return {};
}

PaletteRead read_lines(const std::vector<std::string_view>& lines, Form form) {
  PaletteRead read;
  std::size_t count = 0;
  for (std::size_t i = form == Form::gimp ? 1 : 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t at = i + 1;
    if (line.empty()) continue;
    Rgb rgb{};
    if (form == Form::plain) {
      if (!is_hex_colour_line(line)) {
        std::string_view rest = line;
        return fault(Error::bad_colour_number, at, quoted(next_word(rest)) + ", not #rrggbb");
      }
      for (std::size_t c = 0; c < 3; ++c)
        rgb[c] = static_cast<std::uint8_t>(digit_value(line[1 + 2 * c], 16) * 16 +
                                           digit_value(line[2 + 2 * c], 16));
    } else {
      if (line[0] == '#') continue;
      if (form == Form::gimp && (line.starts_with("Name:") || line.starts_with("Columns:")))
        continue;
      if (PaletteRead bad = read_numbers(line, at, form, rgb); !bad.ok()) return bad;
    }
    if (count == COLOURS) return fault(Error::wrong_colour_count, at, "a 17th colour");
    read.palette[count++] = rgb;
  }
  if (count < COLOURS)
    return fault(Error::wrong_colour_count, lines.size(),
                 std::to_string(count) + (count == 1 ? " colour" : " colours") + " found");
  return read;
}

}  // namespace

PaletteRead palette_from_text(std::string_view text, std::string_view file_name) {
  return without_throwing([&] {
    const std::vector<std::string_view> lines = lines_of(text);
    return read_lines(lines, form_of(lines, file_name));
  });
}

PaletteRead read_palette_file(const std::filesystem::path& path) {
  return without_throwing([&] {
    errno = 0;
    Stream stream(std::fopen(path.c_str(), "rb"));
    if (!stream) {
      PaletteRead read = fault(Error::cannot_open, 0);
      read.system_text = std::strerror(errno);
      return read;
    }
    std::string text(LONGEST_FILE + 1, '\0');
    errno = 0;
    const std::size_t got = std::fread(text.data(), 1, text.size(), stream.get());
    if (std::ferror(stream.get())) {  // a folder opens but cannot be read
      PaletteRead read = fault(Error::cannot_read, 0);
      read.system_text = errno ? std::strerror(errno) : "read error";
      return read;
    }
    if (got > LONGEST_FILE) return fault(Error::file_too_long, 0, "over 1 MiB");
    text.resize(got);
    return palette_from_text(text, path.filename().string());
  });
}

PaletteRead choose_palette(std::string_view name_or_file) {
  if (const Palette* bundled = bundled_palette(name_or_file)) {
    PaletteRead read;
    read.palette = *bundled;
    return read;
  }
  PaletteRead read = without_throwing([&] { return read_palette_file(std::string(name_or_file)); });
  if (read.error == Error::cannot_open) {
    read.detail = "nor a bundled palette (";
    for (const BundledPalette& bundled : BUNDLED_PALETTES)
      read.detail +=
          std::string(bundled.name) + (&bundled == &BUNDLED_PALETTES.back() ? ")" : ", ");
  }
  return read;
}

std::string palette_read_message(const PaletteRead& read, std::string_view file) {
  std::string message(file);
  if (read.line > 0) message += ", line " + std::to_string(read.line);
  message += std::string(": ") + error_text(read.error);
  if (!read.system_text.empty()) message += ": " + read.system_text;
  if (!read.detail.empty()) message += (read.system_text.empty() ? ": " : ", ") + read.detail;
  return message;
}

}  // namespace tessaline
