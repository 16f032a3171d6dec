// tessaline-convert-decoder: the process that decodes one picture for
// tessaline-convert (see picture_decoder.h).  Run by hand, it says so and
// exits with status 2.

#include <cstdio>
#include <vips/vips8>

#include "tessaline-convert/picture_decoder.h"

int main(int argc, char** argv) {
  using namespace tessaline::tools;
  if (!is_decoder_call(argc, argv)) {
    std::fprintf(stderr, "tessaline-convert-decoder: run by tessaline-convert, not by hand\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) {
    std::fprintf(stderr, "libvips cannot start: %s\n", vips_error_buffer());
    return 1;
  }
  // libvips' warnings would come between tessaline-convert's own lines; a
  // damaged picture fails on them anyway, with its own message.
  g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING, [](const char*, GLogLevelFlags, const char*, void*) {}, nullptr);
  restrict_loaders();
  const int status = *decoder_main(argc, argv);
  vips_shutdown();
  return status;
}
