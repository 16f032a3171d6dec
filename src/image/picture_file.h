// The picture reader's steps, for the reader itself, its fuzzer and its tests:
// the header's line rule and the body after the magic line.  The format is
// described in tessaline/image.h.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tessaline/image.h"

namespace tessaline {

// One header line as the line rule reads it: the stored characters (NUL bytes
// included) and a terminating zero.
struct HeaderLine {
  char text[80] = {};
  std::size_t length = 0;
};

// Reads one line by the line rule.
HeaderLine read_line(std::FILE* stream);

// Reads lines until one does not begin with '#'.
HeaderLine read_header_line(std::FILE* stream);

// Reads a whole picture from bytes already opened past its magic line: size
// line, maximum-value line and pixel data.  A size beyond the limit is refused
// with the stream left just after the header.
Result<Image> read_image_body(std::FILE* stream, std::int32_t kind, SizeLimit limit = {});

}  // namespace tessaline
