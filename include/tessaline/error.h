// Every way a tessaline function can fail, as one enum, and the words for
// each.  A function that can fail returns an Error (Error::ok on success) or a
// Result<T>, which holds the value when its error is Error::ok.
//
// Memory: no function of the library throws.  When memory runs out, the
// function that needed it gives Error::out_of_memory and leaves nothing half
// made; what it was given is unchanged.

#pragma once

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
  // Files.
  cannot_open,
  cannot_read,
  cannot_write,
  // Screen data.
  wrong_file_length,    // a screen data file of another length than its own
  reverse_display,      // a $900F byte with bit 3 clear
  colour_out_of_range,  // a border above 7, or a colour or colour-RAM value above 15
  // Palette files.
  wrong_colour_count,         // not 16 colours
  bad_colour_number,          // a colour line whose values are not numbers
  colour_value_out_of_range,  // a value above 255 (or a VICE dither value above 15)
  file_too_long,              // longer than any file of its kind
};

// The error in plain words, lower case, without a full stop.
const char* error_text(Error error);

// A value, or the reason there is none.
template <typename T>
struct Result {
  T value{};
  Error error = Error::ok;

  bool ok() const { return error == Error::ok; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return value; }
  const T& operator*() const { return value; }
  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
};

}  // namespace tessaline
