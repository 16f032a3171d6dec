// A conversion's output files, named, in the order they are written: one
// place decides the set, so the programs and the page give the same files.

#include <array>
#include <span>

#include "error/no_throw.h"
#include "tessaline/tessaline.h"

namespace tessaline {
namespace {

struct ProgramFile {
  const char* name;
  VideoStandard standard;
};

constexpr std::array<ProgramFile, 1> PAL_PROGRAM = {{{PROGRAM_FILE_NAME, VideoStandard::pal}}};
constexpr std::array<ProgramFile, 1> NTSC_PROGRAM = {{{PROGRAM_FILE_NAME, VideoStandard::ntsc}}};
constexpr std::array<ProgramFile, 2> BOTH_PROGRAMS = {{
    {PAL_PROGRAM_FILE_NAME, VideoStandard::pal},
    {NTSC_PROGRAM_FILE_NAME, VideoStandard::ntsc},
}};

std::span<const ProgramFile> programs_of(ProgramFiles programs) {
  switch (programs) {
    case ProgramFiles::none:
      return {};
    case ProgramFiles::pal:
      return PAL_PROGRAM;
    case ProgramFiles::ntsc:
      return NTSC_PROGRAM;
    case ProgramFiles::pal_and_ntsc:
      return BOTH_PROGRAMS;
  }
  return {};
}

template <typename T>
Result<ConversionFiles> failure(const Result<T>& failed) {
  Result<ConversionFiles> result;
  result.error = failed.error;
  result.detail = failed.detail;
  return result;
}

}  // namespace

Result<ConversionFiles> conversion_files(const Image& picture, const ConvertedPicture& converted,
                                         const OutputChoice& choice) {
  return without_throwing([&]() -> Result<ConversionFiles> {
    ConversionFiles result;
    if (choice.preview) {
      Result<std::vector<std::uint8_t>> preview = image_file_bytes(converted.preview);
      if (!preview) return failure(preview);
      result.files.push_back({PREVIEW_FILE_NAME, std::move(*preview)});
    }
    Result<ScreenFiles> screen = screen_file_bytes(converted.screen);
    if (!screen) return failure(screen);
    for (std::size_t i = 0; i < screen->size(); ++i)
      result.files.push_back({SCREEN_FILE_NAMES[i], std::move((*screen)[i])});
    if (choice.picture) {
      Result<std::vector<std::uint8_t>> file = image_file_bytes(picture);
      if (!file) return failure(file);
      result.files.push_back({PICTURE_FILE_NAME, std::move(*file)});
    }
    for (const ProgramFile& program : programs_of(choice.programs)) {
      Result<VicProgram> made = make_vic_program(converted.screen, program.standard);
      if (!made) return failure(made);
      result.files.push_back({program.name, std::move(made->bytes)});
      result.program_reports.push_back(std::move(made->report));
    }
    return {std::move(result)};
  });
}

}  // namespace tessaline
