// tessaline-convert's decoding program (tessaline-convert-decoder): reads one
// picture on standard input and writes its 168 x 160 RGB pixels to standard
// output, with libvips, under the limits it is given.  The converting program
// runs it for each picture, so that only this program loads libvips.  The
// fuzz target runs its decoding in process.

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tessaline-convert/picture_input.h"

namespace tessaline::tools {

// Lets libvips run only the loaders of those formats, SVG without its
// external references (a picture is always given as bytes, with no folder to
// resolve them in).  Called once, before any picture is loaded.
void restrict_loaders();

// The picture in the bytes, ready for convert_picture, in this process: the
// checks and limits of the header, then the decoding (with no time limit).
LoadedPicture decode_picture(std::span<const std::uint8_t> bytes, const PictureInput& input);

// Whether the arguments are a decoding process's.
bool is_decoder_call(int argc, char** argv);

// The decoding process's entry: when the arguments ask for it, decodes the
// picture on standard input, writes its pixels to standard output or one
// line of reason to standard error, and gives the exit status.
std::optional<int> decoder_main(int argc, char** argv);

}  // namespace tessaline::tools
