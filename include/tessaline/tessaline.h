// tessaline as a library: converts a 168 x 160 RGB picture into the screen
// data of a VIC-20 display with its own background, border and auxiliary
// colour every two pixel rows, and draws such screen data back.
//
//   tessaline::Result<tessaline::Image> picture =
//       tessaline::image_from_rgb(rgb_bytes, 168, 160);
//   tessaline::Result<tessaline::ConvertedPicture> converted =
//       tessaline::convert_picture(*picture, {tessaline::PALETTE_VICE_PAL});
//   if (!converted) std::puts(tessaline::error_text(converted.error));
//   auto files = tessaline::screen_file_bytes(converted->screen);
//
// converted->preview is the 200 x 160 preview; files->at(0) .. at(3) hold the
// contents of bitmap.bin, colour.bin, 900e.bin and 900f.bin.  conversion_files
// gives those and the other files a front end writes, each with its name.
// Nothing touches a file unless asked to (image_read, image_write,
// write_screen_files, read_screen_files, write_whole_file).
//
// Errors: every function that can fail gives an Error or a Result (error.h);
// error_text gives each in words.  Memory: nothing throws; running out of
// memory is Error::out_of_memory.  Threads: the functions share no state, so
// several threads may convert, read and write at once (into one folder too:
// every file is written under a name of its own first).  A conversion starts
// threads of its own only when its options ask for more than one, and they
// end with it.  Another thread may stop a conversion early through its
// options' stop flag.

#pragma once

#include <atomic>
#include <vector>

#include "tessaline/adjust.h"
#include "tessaline/error.h"
#include "tessaline/image.h"
#include "tessaline/output_file.h"
#include "tessaline/palette.h"
#include "tessaline/program.h"
#include "tessaline/screen.h"

namespace tessaline {

struct ConvertedPicture {
  ScreenData screen;
  Image preview;  // draw_screen(screen, options.palette, true)
};

// How a picture is converted.  The palette is what the screen is assumed to
// show: the search dithers against it and the preview is drawn in it.  The
// threads share out the search of each cell line; the result is the same,
// byte for byte, for every count.
struct ConvertOptions {
  Palette palette = PALETTE_EDITION_A;
  unsigned threads = 1;  // 0: one per processor
  // When set, from any thread, the conversion ends before its next cell line
  // (or its final pass) with Error::conversion_stopped, its threads ended and
  // nothing given.  The caller clears it before the next conversion.
  const std::atomic<bool>* stop = nullptr;
};

// Called before each cell line is searched, with its number 0..79.
using ProgressFunction = void (*)(int cell_line, void* context);

// The processors this process may run on, at least one: what a thread count
// of 0 asks for.
unsigned processor_count();

// Whether the picture is one the converter takes: 168 x 160 RGB.
bool is_convertible(const Image& picture);

// Converts the picture as the options say (Error::not_convertible when it is
// not 168 x 160 RGB, Error::conversion_stopped when the stop flag was set).
// The progress function is called on the caller's thread, and the stop flag
// is read just after it: a flag it sets stops the conversion at once.
Result<ConvertedPicture> convert_picture(const Image& picture, const ConvertOptions& options,
                                         ProgressFunction progress = nullptr,
                                         void* context = nullptr);

// Converts the picture with the palette edition's colours, on one thread
// (Error::not_convertible when it is not 168 x 160 RGB, Error::unknown_edition
// for a value that is neither A nor B).  The result is the same, byte for
// byte, as the tessaline program's (edition A) or tessaline-b's (edition B).
Result<ConvertedPicture> convert_picture(const Image& picture, Edition edition,
                                         ProgressFunction progress = nullptr,
                                         void* context = nullptr);

// The names of a conversion's files beside the four screen data files.
inline constexpr const char* PREVIEW_FILE_NAME = "preview.ppm";
inline constexpr const char* PICTURE_FILE_NAME = "picture.ppm";
inline constexpr const char* PROGRAM_FILE_NAME = "picture.prg";
inline constexpr const char* PAL_PROGRAM_FILE_NAME = "pal.prg";
inline constexpr const char* NTSC_PROGRAM_FILE_NAME = "ntsc.prg";
// 1541 disk images holding those programs, one for each.
inline constexpr const char* DISK_FILE_NAME = "picture.d64";
inline constexpr const char* PAL_DISK_FILE_NAME = "pal.d64";
inline constexpr const char* NTSC_DISK_FILE_NAME = "ntsc.d64";

// Which VIC-20 programs showing the screen go with the files: none, one
// (PROGRAM_FILE_NAME) for a PAL or an NTSC machine, or one for each
// (PAL_PROGRAM_FILE_NAME and NTSC_PROGRAM_FILE_NAME).
enum class ProgramFiles { none, pal, ntsc, pal_and_ntsc };

// The files a conversion gives beside the four screen data files.
struct OutputChoice {
  bool preview = true;   // the 200 x 160 preview as a P6 file
  bool picture = false;  // the picture that was converted, as a P6 file
  ProgramFiles programs = ProgramFiles::none;
  bool disks = false;  // each program also on a disk image of its own (LOAD"*",8 loads it)
};

struct ConversionFiles {
  // The preview, the four screen data files (in the order of
  // SCREEN_FILE_NAMES), the picture, the programs and their disk images,
  // each when chosen, in that order: the order the programs write them in.
  std::vector<OutputFile> files;
  std::vector<ProgramReport> program_reports;  // one for each program, in the files' order
};

// The named files of the conversion of picture, as the choice says.  Fails
// only when memory runs out or the screen data's colours are out of range
// (as screen_file_bytes); then there are no files at all.
Result<ConversionFiles> conversion_files(const Image& picture, const ConvertedPicture& converted,
                                         const OutputChoice& choice = {});

}  // namespace tessaline
