// The page's way into the library: a few C functions over one conversion at a
// time.  The worker copies the 168 x 160 RGB picture into the input buffer,
// calls tessaline_convert, then reads each output file's name and bytes.  The
// outputs live until the next conversion.  The worker's onCellLine may answer
// false to stop the conversion before that cell line (Error::conversion_stopped):
// the page stops a conversion that way, and never ends a converting worker.

#include <emscripten/emscripten.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "tessaline/tessaline.h"

namespace {

struct Session {
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(
      std::size_t{3} * tessaline::SCREEN_WIDTH * tessaline::SCREEN_HEIGHT);
  std::vector<tessaline::OutputFile> outputs;
  int expansion_kb = 0;
  // The last conversion's colours as R, G, B by colour number, for the page's
  // read-outs.
  std::array<std::uint8_t, 3 * 16> palette_rgb{};
  std::string palette_message;     // why the last palette chosen was refused
  unsigned threads = 1;            // for each conversion's search
  std::atomic<bool> stop = false;  // the running conversion's stop flag
  int palette_line = 0;            // the refused file's line, 1 for the first; 0 for none
};

Session& session() {
  static Session instance;
  return instance;
}

// Before each cell line: the worker passes it on to the page, and answers
// false when the page no longer wants this conversion (1 here: stop).
EM_JS(int, report_cell_line, (int cell_line),
      { return Module["onCellLine"] && Module["onCellLine"](cell_line) == false ? 1 : 0; });

void on_cell_line(int cell_line, void* stop) {
  if (report_cell_line(cell_line)) static_cast<std::atomic<bool>*>(stop)->store(true);
}

tessaline::Error convert(Session& state, const tessaline::Palette& palette,
                         const tessaline::Adjustments& adjustments) {
  using namespace tessaline;
  state.outputs.clear();
  state.expansion_kb = 0;
  for (std::size_t colour = 0; colour < palette.size(); ++colour)
    for (std::size_t c = 0; c < 3; ++c) state.palette_rgb[3 * colour + c] = palette[colour][c];
  const Result<Image> given = image_from_rgb(state.input, SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!given) return given.error;
  // The picture converted, and so picture.ppm, is the adjusted one.
  const Result<Image> picture = adjust_picture(*given, adjustments);
  if (!picture) return picture.error;
  state.stop.store(false);
  const Result<ConvertedPicture> converted = convert_picture(
      *picture, ConvertOptions{palette, state.threads, &state.stop}, on_cell_line, &state.stop);
  if (!converted) return converted.error;
  Result<ConversionFiles> files =
      conversion_files(*picture, *converted,
                       {.picture = true, .programs = ProgramFiles::pal_and_ntsc, .disks = true});
  if (!files) return files.error;
  state.outputs = std::move(files->files);
  state.expansion_kb = files->program_reports.front().expansion_kb;
  return Error::ok;
}

const tessaline::OutputFile* output(int index) {
  const std::vector<tessaline::OutputFile>& outputs = session().outputs;
  if (index < 0 || static_cast<std::size_t>(index) >= outputs.size()) return nullptr;
  return &outputs[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" {

// Where the worker puts the picture: 168 x 160 pixels of R, G, B, row by row.
EMSCRIPTEN_KEEPALIVE std::uint8_t* tessaline_input() { return session().input.data(); }

// Adjusts the input (brightness, contrast, saturation, gamma in hundredths, as
// tessaline::Adjustments) and converts it with edition A (0) or B (1): 0, or
// an Error's number.
EMSCRIPTEN_KEEPALIVE int tessaline_convert(int edition, int brightness, int contrast,
                                           int saturation, int gamma) {
  try {
    return static_cast<int>(
        convert(session(),
                tessaline::palette_of(edition == 1 ? tessaline::Edition::B : tessaline::Edition::A),
                {brightness, contrast, saturation, gamma}));
  } catch (const std::bad_alloc&) {
    session().outputs.clear();
    return static_cast<int>(tessaline::Error::out_of_memory);
  }
}

// Converts the input with a bundled palette (file_text null: name is "a", "b",
// "vice-pal" or "vice-ntsc") or a palette file's text (name its file name,
// which may tell its form): 0, or an Error's number, with
// tessaline_palette_message saying what is wrong with a palette file.
EMSCRIPTEN_KEEPALIVE int tessaline_convert_with_palette(const char* name, const char* file_text,
                                                        int brightness, int contrast,
                                                        int saturation, int gamma) {
  using namespace tessaline;
  try {
    Session& state = session();
    state.palette_message.clear();
    state.palette_line = 0;
    const PaletteRead read = file_text ? palette_from_text(file_text, name) : choose_palette(name);
    if (!read.ok()) {
      state.outputs.clear();
      state.palette_message = palette_read_message(read, name);
      state.palette_line = static_cast<int>(read.line);
      return static_cast<int>(read.error);
    }
    return static_cast<int>(
        convert(state, read.palette, {brightness, contrast, saturation, gamma}));
  } catch (const std::bad_alloc&) {
    session().outputs.clear();
    return static_cast<int>(Error::out_of_memory);
  }
}

EMSCRIPTEN_KEEPALIVE const char* tessaline_palette_message() {
  return session().palette_message.c_str();
}

// The threads each conversion's search runs on from now (0: one per
// processor; a module built without threads runs one).  The bytes are the
// same for every count.
EMSCRIPTEN_KEEPALIVE void tessaline_set_threads(int threads) {
  session().threads = static_cast<unsigned>(threads < 0 ? 1 : threads);
}

// The line of the palette file that tessaline_palette_message is about (1 for
// the first), or 0 when it is about the whole file.
EMSCRIPTEN_KEEPALIVE int tessaline_palette_line() { return session().palette_line; }

// The last conversion's palette: 16 colours of R, G, B, by VIC colour number.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tessaline_palette_rgb() {
  return session().palette_rgb.data();
}

EMSCRIPTEN_KEEPALIVE const char* tessaline_error_text(int error) {
  return tessaline::error_text(static_cast<tessaline::Error>(error));
}

// The last conversion's files: preview.ppm, bitmap.bin, colour.bin, 900e.bin,
// 900f.bin, picture.ppm (the input as a file), pal.prg, ntsc.prg, and the
// disk images holding each, pal.d64 and ntsc.d64.
EMSCRIPTEN_KEEPALIVE int tessaline_output_count() {
  return static_cast<int>(session().outputs.size());
}
EMSCRIPTEN_KEEPALIVE const char* tessaline_output_name(int index) {
  const tessaline::OutputFile* file = output(index);
  return file ? file->name.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tessaline_output_data(int index) {
  const tessaline::OutputFile* file = output(index);
  return file ? file->bytes.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE std::size_t tessaline_output_size(int index) {
  const tessaline::OutputFile* file = output(index);
  return file ? file->bytes.size() : 0;
}

// The RAM expansion (8 or 16 KB) the VIC-20 program needs.
EMSCRIPTEN_KEEPALIVE int tessaline_program_expansion_kb() { return session().expansion_kb; }
}
