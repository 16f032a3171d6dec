/*
 * Carries one command-line conversion from picture to screen files: each step's result is tested
 * before the next one uses it, and a failed step ends the run with 1, apart from writing the
 * preview.
 */
#include "app/run.h"

#include <cstdio>

#include "app/convert.h"

namespace tessaline {
namespace {

void report_progress(int cell_line, void*) {
  std::fprintf(stderr, "Cell-Line %d ...\n", cell_line);
}

}  // namespace

int run(int argc, const char* const* argv, Edition edition) {
  if (argc != 3) return 1;
  const std::optional<Image> picture = image_read(argv[1]);
  if (!picture || !is_convertible(*picture)) return 1;
  const std::optional<ConvertedPicture> converted =
      convert_picture(*picture, palette_of(edition), report_progress);
  if (!converted) return 1;
  image_write(converted->preview, argv[2]);  // a preview that cannot be written is skipped
  return write_screen_files(converted->screen) ? 0 : 1;
}

}  // namespace tessaline
