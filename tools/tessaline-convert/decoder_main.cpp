// tessaline-convert-decoder: the process that decodes one picture for
// tessaline-convert (see picture_decoder.h).  Run by hand, it says so and
// exits with status 2.

#include <cstdio>
#include <vips/vips8>
// After vips8: the vector switch is not in libvips' own headers list.
#include <vips/vector.h>

#include "tessaline-convert/picture_decoder.h"

int main(int argc, char** argv) {
  using namespace tessaline::tools;
  if (!is_decoder_call(argc, argv)) {
    std::fprintf(stderr, "%s: run by tessaline-convert for each picture, not by hand\n",
                 DECODER_PROGRAM);
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) {
    std::fprintf(stderr, "libvips cannot start: %s\n", vips_error_buffer());
    return 1;
  }
  // libvips as the page's: no vector paths (the page's WebAssembly libvips
  // has none, and without them both scale a picture to the same bytes), and
  // its warnings kept out of tessaline-convert's own lines (a damaged picture
  // fails on them anyway, with its own message).
  vips_vector_set_enabled(FALSE);
  g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING, [](const char*, GLogLevelFlags, const char*, void*) {}, nullptr);
  const int status = *decoder_main(argc, argv);
  vips_shutdown();
  return status;
}
