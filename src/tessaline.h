// tessaline as a library: everything a tool needs to convert a 168 x 160 RGB
// picture into VIC-20 screen data in memory, and to draw screen data back.
//
//   std::optional<tessaline::Image> picture =
//       tessaline::image_from_rgb(rgb_bytes, 168, 160);
//   std::optional<tessaline::ConvertedPicture> converted =
//       tessaline::convert_picture(*picture, tessaline::Edition::B);
//   auto files = tessaline::screen_file_bytes(converted->screen);
//
// converted->preview is the 200 x 160 preview; files holds the contents of
// bitmap.bin, colour.bin, 900e.bin and 900f.bin.  Nothing touches a file
// unless asked to (image_write, write_screen_files, read_screen_files).

#pragma once

#include "app/convert.h"
#include "app/screen_data.h"
#include "app/screen_view.h"
#include "colour/palette.h"
#include "image/image.h"
