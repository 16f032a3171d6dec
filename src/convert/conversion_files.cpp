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
  const char* disk;  // its disk image's file name
  const char* name_on_disk;
};

constexpr std::array<ProgramFile, 1> PAL_PROGRAM = {
    {{PROGRAM_FILE_NAME, VideoStandard::pal, DISK_FILE_NAME, "PICTURE"}}};
constexpr std::array<ProgramFile, 1> NTSC_PROGRAM = {
    {{PROGRAM_FILE_NAME, VideoStandard::ntsc, DISK_FILE_NAME, "PICTURE"}}};
constexpr std::array<ProgramFile, 2> BOTH_PROGRAMS = {{
    {PAL_PROGRAM_FILE_NAME, VideoStandard::pal, PAL_DISK_FILE_NAME, "PAL"},
    {NTSC_PROGRAM_FILE_NAME, VideoStandard::ntsc, NTSC_DISK_FILE_NAME, "NTSC"},
}};
constexpr const char* DISK_TITLE = "TESSALINE";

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
    std::vector<OutputFile> disks;
    for (const ProgramFile& program : programs_of(choice.programs)) {
      Result<VicProgram> made = make_vic_program(converted.screen, program.standard);
      if (!made) return failure(made);
      if (choice.disks) {
        Result<std::vector<std::uint8_t>> disk =
            disk_image(made->bytes, program.name_on_disk, DISK_TITLE);
        if (!disk) return failure(disk);
        disks.push_back({program.disk, std::move(*disk)});
      }
      result.files.push_back({program.name, std::move(made->bytes)});
      result.program_reports.push_back(std::move(made->report));
    }
    for (OutputFile& disk : disks) result.files.push_back(std::move(disk));
    return {std::move(result)};
  });
}

}  // namespace tessaline
