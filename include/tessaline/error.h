// Every way a tessaline function can fail, as one enum, and the words for
// each.  A function that can fail returns an Error (Error::ok on success) or a
// Result<T>, which holds the value when its error is Error::ok, and otherwise
// whatever more is known of the failure (the system's reason, which file).
//
// Memory: no function of the library throws.  When memory runs out, the
// function that needed it gives Error::out_of_memory and leaves nothing half
// made; what it was given is unchanged.

#pragma once

#include <cstdint>

namespace tessaline {

enum class Error {
  ok = 0,
  out_of_memory,
  // Pictures.
  unreadable_picture,         // a file no picture decoder can make sense of
  no_picture_file,            // none of <base>.pgm, .ppm, .pfm opens with its own magic line
  bad_size_line,              // the size line does not start with two numbers
  unsupported_maximum_value,  // a maximum-value line that does not read as 255
  short_pixel_data,           // fewer pixel bytes than the header announces
  unknown_pixel_kind,         // a kind code that is no PixelKind
  wrong_rgb_length,           // a block of bytes that is not width x height x 3 long
  not_convertible,            // not a 168 x 160 RGB picture
  pixels_do_not_match_size,   // an Image whose pixel bytes are not width x height x bytes per pixel
  picture_too_large,          // a header that announces more pixels than the caller allows
  // Files.
  cannot_open,
  cannot_read,
  cannot_write,
  // Screen data.
  wrong_file_length,    // a screen data file of another length than its own
  reverse_display,      // a $900F byte with bit 3 clear
  colour_out_of_range,  // a border above 7, or a colour or colour-RAM value above 15
  // Choices.
  unknown_edition,         // an Edition value that is neither A nor B
  unknown_video_standard,  // a VideoStandard value that is neither PAL nor NTSC
  // Adjustments.
  adjustment_out_of_range,  // a brightness, contrast, saturation or gamma outside its range
  // Palette files.
  wrong_colour_count,         // not 16 colours
  bad_colour_number,          // a colour line whose values are not numbers
  colour_value_out_of_range,  // a value above 255 (or a VICE dither value above 15)
  file_too_long,              // longer than any file of its kind
  // Conversions.
  conversion_stopped,  // the caller's stop flag was set before the conversion ended
};

// The error in plain words, lower case, without a full stop.
const char* error_text(Error error);

// What a failure says beyond its Error, where it says more.
struct ErrorDetail {
  int system_error = 0;       // the system's reason (an errno value: EACCES, ENOSPC...), or 0
  int file = -1;              // which of a set of files failed, or -1
  std::uintmax_t number = 0;  // the number the failure is about: a wrong length, a byte's place
  bool more_than = false;     // the true number is larger than `number`, which is all that is known
};

// A value, or the reason there is none.
template <typename T>
struct Result {
  T value{};
  Error error = Error::ok;
  ErrorDetail detail{};

  bool ok() const { return error == Error::ok; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return value; }
  const T& operator*() const { return value; }
  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
};

// Done, or the reason it was not, for work that has no value to give.
template <>
struct Result<void> {
  Error error = Error::ok;
  ErrorDetail detail{};

  bool ok() const { return error == Error::ok; }
  explicit operator bool() const { return ok(); }
};

}  // namespace tessaline
