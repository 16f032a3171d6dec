// Outputs that never replace an input, and a picture's files written into a
// folder as one set.
//
// A set is written under the folder's lock (flock on the folder itself, so
// runs into one folder take turns): every file goes to a temporary name
// first, complete and flushed to the disk, and only when all are complete
// are they renamed into place, each earlier file of a name kept aside until
// the last rename is done.  Should a rename fail, the earlier files are put
// back.  The names being renamed are noted in a journal first, so that the
// next run into the folder puts back what a run killed while renaming had
// replaced; it then removes every temporary file an earlier run left.  The
// temporary files, the kept earlier files and the journal are the folder's
// entries whose names begin with LEFTOVER_PREFIX.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/output_file.h"

namespace tessaline::tools {

inline constexpr std::string_view LEFTOVER_PREFIX = ".tessaline-set-";

// How long a run waits for another run writing into the same folder.
inline constexpr int FOLDER_WAIT_SECONDS = 5;

// A file a program reads: as it was named, and as the system knows it.
struct InputFile {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Adds what path names to inputs: the entry itself and, when it is a symbolic
// link, the file it leads to.  A path that names nothing adds nothing.
void add_input(std::vector<InputFile>& inputs, const std::string& path);

// The input that the entry at path is (a link there not followed), or null:
// the one that writing path would replace.
const InputFile* replaced_input(const std::string& path, std::span<const InputFile> inputs);

// "<output>: would overwrite <noun> <input>, not written".
std::string overwrite_message(const std::string& output, std::string_view noun,
                              const InputFile& input);

// The four screen data files of a folder as inputs, and the message for an
// output that would replace one of them (nothing when it would not).
std::vector<InputFile> screen_file_inputs(const std::string& folder);
std::optional<std::string> replaces_screen_file(const std::optional<std::string>& output,
                                                std::span<const InputFile> inputs);

// The system's words for an errno value (EIO's for 0).
std::string system_reason(int error);

// Where a set goes: `folder` (created with its parents where missing, a link
// followed, as the user named it) or, when `child` is not empty, the folder
// `child` inside it, created where missing and never a symbolic link.
struct SetFolder {
  std::string folder;
  std::string child;
  std::string shown;  // the set's folder as messages name it
};

// Writes the files, plain names, as one set into the folder, none of them
// replacing an input (named `input_noun` in the message).  Gives nothing when
// the whole set is in place, else the problem in one line, and then the
// folder holds what it held before.
std::optional<std::string> write_file_set(const SetFolder& where, std::span<const OutputFile> files,
                                          std::span<const InputFile> inputs,
                                          std::string_view input_noun);

}  // namespace tessaline::tools
