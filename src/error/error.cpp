#include "tessaline/error.h"

namespace tessaline {

const char* error_text(Error error) {
  switch (error) {
    case Error::ok:
      return "no error";
    case Error::out_of_memory:
      return "out of memory";
    case Error::unreadable_picture:
      return "not a picture that can be read";
    case Error::no_picture_file:
      return "no .pgm, .ppm or .pfm picture file with its magic line";
    case Error::bad_size_line:
      return "the picture's size line does not hold two numbers";
    case Error::unsupported_maximum_value:
      return "a maximum value other than 255 (only 8-bit samples are read)";
    case Error::short_pixel_data:
      return "the pixel data is shorter than the header announces";
    case Error::unknown_pixel_kind:
      return "unknown pixel kind";
    case Error::wrong_rgb_length:
      return "the RGB bytes are not width x height x 3 long";
    case Error::not_convertible:
      return "not a 168 x 160 RGB picture";
    case Error::pixels_do_not_match_size:
      return "the picture's pixel bytes do not match its width, height and kind";
    case Error::picture_too_large:
      return "the picture is larger than allowed";
    case Error::cannot_open:
      return "cannot open";
    case Error::cannot_read:
      return "cannot read";
    case Error::cannot_write:
      return "cannot write";
    case Error::wrong_file_length:
      return "the file has the wrong length";
    case Error::reverse_display:
      return "asks for reverse display (bit 3 clear), which is not drawn";
    case Error::colour_out_of_range:
      return "a colour out of range (border 0 to 7, other colours and colour RAM 0 to 15)";
    case Error::unknown_edition:
      return "unknown palette edition (A or B)";
    case Error::unknown_video_standard:
      return "unknown video standard (PAL or NTSC)";
    case Error::adjustment_out_of_range:
      return "an adjustment out of range (brightness, contrast and saturation -100 to 100, gamma "
             "0.25 to 4)";
    case Error::wrong_colour_count:
      return "a palette has 16 colours";
    case Error::bad_colour_number:
      return "not a colour's numbers";
    case Error::colour_value_out_of_range:
      return "a colour value out of range (0 to 255)";
    case Error::file_too_long:
      return "too long for a file of its kind";
    case Error::conversion_stopped:
      return "conversion stopped";
  }
  return "unknown error";
}

}  // namespace tessaline
