// Whole-file output that never leaves a half-written file under the target's
// name.  The bytes go to a fresh temporary file in the target's folder, which
// is flushed, closed and only then renamed over the target.  Any failure on
// the way (open, write, flush, close, rename) removes the temporary file and
// leaves an earlier file of the target's name exactly as it was.
//
// The temporary file is "<target>.tmp-<digits>", its name cut short when the
// target's name is near the longest a file system takes.  It is created as a
// plain fopen would create it, so the new file gets the usual permissions
// (0666 less the umask).  Each thread draws its temporary names from its own
// generator, so threads may write at once, into one folder too.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tessaline/error.h"

namespace tessaline {

// A file to be written: its name (or path) and its whole content.
struct OutputFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Writes bytes as the complete new content of path: done when the file now
// holds exactly these bytes, else Error::cannot_write with the system's
// reason in detail.system_error (for instance EACCES, ENOSPC or ENOENT).
Result<void> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tessaline
