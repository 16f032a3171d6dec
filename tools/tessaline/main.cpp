// tessaline INPUT PREVIEW: converts a 168 x 160 picture into VIC-20 screen
// data.  The palette edition is fixed when the program is built.
//
// Reads INPUT.pgm, INPUT.ppm or INPUT.pfm (the first that opens with its own
// magic), which must be a 168 x 160 RGB picture, converts it with one
// "Cell-Line %d ...\n" line on standard error per cell line, writes the preview
// to PREVIEW.ppm and the four screen data files to the current folder.  Exit
// status 0 when the screen data files were written, 1 on every failure; a
// preview that cannot be written is skipped silently, and so is a preview
// that would replace the picture just read.  No failure has a message and
// nothing goes to standard output: scripts rely on both.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "tessaline/tessaline.h"

#ifndef TESSALINE_EDITION_B
#define TESSALINE_EDITION_B 0
#endif

namespace {

constexpr tessaline::Edition EDITION =
    TESSALINE_EDITION_B ? tessaline::Edition::B : tessaline::Edition::A;

void report_progress(int cell_line, void*) {
  std::fprintf(stderr, "Cell-Line %d ...\n", cell_line);
}

// Whether the preview would replace the picture that was read (by its name,
// or through a linked folder): only a ".ppm" holds an RGB picture, and the
// preview is always one.
bool replaces_input(const std::string& input, const std::string& preview) {
  std::error_code error;
  return std::filesystem::equivalent(input + ".ppm", preview + ".ppm", error) && !error;
}

int run(int argc, char** argv) {
  using namespace tessaline;
  if (argc != 3) return 1;
  // Only a 168 x 160 picture is converted, so a larger one is refused from its
  // header, before its pixel data is read.
  const Result<Image> picture = image_read(argv[1], {SCREEN_WIDTH, SCREEN_HEIGHT});
  if (!picture || !is_convertible(*picture)) return 1;
  const Result<ConvertedPicture> converted = convert_picture(*picture, EDITION, report_progress);
  if (!converted) return 1;
  const Result<ConversionFiles> outputs = conversion_files(*picture, *converted);
  if (!outputs) return 1;
  // The preview comes first, under the name given; the screen data files
  // follow in the current folder, the first that cannot be written ending
  // the run.
  for (const OutputFile& file : outputs->files) {
    if (file.name != PREVIEW_FILE_NAME) {
      if (!write_whole_file(file.name, file.bytes)) return 1;
    } else if (!replaces_input(argv[1], argv[2])) {
      write_whole_file(std::string(argv[2]) + ".ppm", file.bytes);  // skipped when it cannot be
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (...) {
    return 1;  // out of memory on the way: end the run as every other failure does
  }
}
