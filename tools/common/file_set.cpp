#include "common/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tessaline/screen.h"

namespace tessaline::tools {
namespace {

// A file descriptor, closed when this goes away.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int value) : fd(value) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~UniqueFd() {
    if (fd >= 0) close(fd);
  }
  // Closes it now, giving whether the close went well.
  bool close_now() {
    const int value = fd;
    fd = -1;
    return close(value) == 0;
  }
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

const std::string NEW_PREFIX = std::string(LEFTOVER_PREFIX) + "new-";
const std::string OLD_PREFIX = std::string(LEFTOVER_PREFIX) + "old-";
const std::string JOURNAL = std::string(LEFTOVER_PREFIX) + "renaming";

bool same_file(const struct stat& status, const InputFile& input) {
  return static_cast<std::uint64_t>(status.st_dev) == input.device &&
         static_cast<std::uint64_t>(status.st_ino) == input.inode;
}

const InputFile* input_with(const struct stat& status, std::span<const InputFile> inputs) {
  for (const InputFile& input : inputs)
    if (same_file(status, input)) return &input;
  return nullptr;
}

bool exists_in(int folder, const std::string& name) {
  struct stat status {};
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames within the folder; 0 or the errno.
int rename_in(int folder, const std::string& from, const std::string& to) {
  return renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

// A name that stays inside the folder and is not one of the set's own.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && !name.starts_with(LEFTOVER_PREFIX);
}

// Writes bytes as a new file of the folder, complete but not yet flushed to
// the disk, into `file`; 0 or the errno of the first failure (the file then
// removed).
int write_unflushed(int folder, const std::string& name, std::span<const std::uint8_t> bytes,
                    UniqueFd& file) {
  file = UniqueFd(
      openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.fd < 0) return errno;
  int reason = 0;
  std::size_t done = 0;
  while (done < bytes.size() && reason == 0) {
    const ssize_t wrote = write(file.fd, bytes.data() + done, bytes.size() - done);
    if (wrote > 0)
      done += static_cast<std::size_t>(wrote);
    else if (wrote < 0 && errno != EINTR)
      reason = errno;
    else if (wrote == 0)
      reason = EIO;
  }
  if (reason != 0) {
    file.close_now();
    unlinkat(folder, name.c_str(), 0);
  }
  return reason;
}

// Flushes a written file to the disk and closes it; 0 or the errno.
int flush_and_close(UniqueFd& file) {
  int reason = fsync(file.fd) != 0 ? errno : 0;
  if (!file.close_now() && reason == 0) reason = errno;
  return reason;
}

// Writes bytes as a new file of the folder, complete and flushed to the disk;
// 0 or the errno of the first failure (the file then removed).
int write_new_file(int folder, const std::string& name, std::span<const std::uint8_t> bytes) {
  UniqueFd file;
  if (const int failed = write_unflushed(folder, name, bytes, file); failed != 0) return failed;
  const int reason = flush_and_close(file);
  if (reason != 0) unlinkat(folder, name.c_str(), 0);
  return reason;
}

// Removes every leftover of an earlier run (never a folder); what cannot be
// removed stays, harmless.
void remove_leftovers(int folder) {
  const int copy = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  const std::unique_ptr<DIR, DirCloser> listing(fdopendir(copy));
  if (!listing) {
    close(copy);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name.starts_with(LEFTOVER_PREFIX)) names.push_back(name);
  }
  for (const std::string& name : names) {
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(status.st_mode))
      unlinkat(folder, name.c_str(), 0);
  }
}

// The names the journal lists, or an empty list when there is none.
std::vector<std::string> journal_names(int folder, int& reason) {
  reason = 0;
  UniqueFd journal(openat(folder, JOURNAL.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (journal.fd < 0) {
    if (errno != ENOENT) reason = errno;
    return {};
  }
  std::string text;
  char buffer[4096];
  constexpr std::size_t LONGEST_JOURNAL = 1 << 16;
  while (text.size() < LONGEST_JOURNAL) {
    const ssize_t got = read(journal.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = errno;
      return {};
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (std::string name = text.substr(start, end - start); plain_name(name))
      names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// Puts back the files a run that stopped while renaming had replaced, as its
// journal says, then removes every leftover; 0 or the errno of what could not
// be put back (the journal then stays for the next run).  Each step undoes
// one step of the renames, so a run killed in here leaves a folder that the
// next one mends the same way.
int recover(int folder) {
  int reason = 0;
  const std::vector<std::string> names = journal_names(folder, reason);
  if (reason != 0) return reason;
  for (const std::string& name : names) {
    const std::string fresh = NEW_PREFIX + name;
    const std::string old = OLD_PREFIX + name;
    // No temporary file left: the new file is in place; it goes back.
    if (!exists_in(folder, fresh))
      if (const int failed = rename_in(folder, name, fresh); failed != 0 && failed != ENOENT)
        return failed;
    if (exists_in(folder, old))
      if (const int failed = rename_in(folder, old, name); failed != 0) return failed;
  }
  if (!names.empty() || exists_in(folder, JOURNAL)) {
    fsync(folder);
    if (unlinkat(folder, JOURNAL.c_str(), 0) != 0 && errno != ENOENT) return errno;
  }
  remove_leftovers(folder);
  return 0;
}

// Takes the folder's lock, waiting a while for a run that holds it; 0, or
// EWOULDBLOCK when that run did not let go, or the errno.
int lock_folder(int folder) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(FOLDER_WAIT_SECONDS);
  for (;;) {
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (Clock::now() >= give_up) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The set's folder, open, or the problem in `problem`.
UniqueFd open_set_folder(const SetFolder& where, std::string& problem) {
  std::error_code error;
  std::filesystem::create_directories(where.folder, error);
  UniqueFd folder;
  if (!error) {
    folder.fd = open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) error.assign(errno, std::generic_category());
  }
  if (error) {
    problem =
        (where.child.empty() ? where.shown : where.folder) + "/: cannot write: " + error.message();
    return {};
  }
  if (where.child.empty()) return folder;
  if (mkdirat(folder.fd, where.child.c_str(), 0777) != 0 && errno != EEXIST) {
    problem = where.shown + "/: cannot write: " + system_reason(errno);
    return {};
  }
  UniqueFd child(
      openat(folder.fd, where.child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (child.fd < 0) {
    problem = errno == ELOOP     ? where.shown + ": is a symbolic link, not followed"
              : errno == ENOTDIR ? where.shown + ": is not a folder"
                                 : where.shown + "/: cannot write: " + system_reason(errno);
  }
  return child;
}

}  // namespace

void add_input(std::vector<InputFile>& inputs, const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0)
    inputs.push_back({path, static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)});
  if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) == 0)
    inputs.push_back({path, static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)});
}

const InputFile* replaced_input(const std::string& path, std::span<const InputFile> inputs) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return nullptr;
  return input_with(status, inputs);
}

std::string overwrite_message(const std::string& output, std::string_view noun,
                              const InputFile& input) {
  return output + ": would overwrite " + std::string(noun) + " " + input.path + ", not written";
}

std::string system_reason(int error) {
  return std::generic_category().message(error != 0 ? error : EIO);
}

std::optional<std::string> write_file_set(const SetFolder& where, std::span<const OutputFile> files,
                                          std::span<const InputFile> inputs,
                                          std::string_view input_noun) {
  const std::string shown = where.shown + "/";
  for (const OutputFile& file : files)
    if (!plain_name(file.name)) return shown + file.name + ": not a name for an output file";
  std::string problem;
  const UniqueFd folder = open_set_folder(where, problem);
  if (folder.fd < 0) return problem;

  if (const int locked = lock_folder(folder.fd); locked != 0)
    return locked == EWOULDBLOCK
               ? shown + ": another run has been writing into it for " +
                     std::to_string(FOLDER_WAIT_SECONDS) + " s; not written"
               : shown + ": cannot lock it against other runs: " + system_reason(locked);
  if (const int failed = recover(folder.fd); failed != 0)
    return shown + ": cannot put back the files of an interrupted run: " + system_reason(failed) +
           "; not written";

  // Under the lock, what is there now is what the renames replace.
  for (const OutputFile& file : files) {
    struct stat status {};
    if (fstatat(folder.fd, file.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (const InputFile* input = input_with(status, inputs))
      return overwrite_message(shown + file.name, input_noun, *input);
    if (S_ISDIR(status.st_mode)) return shown + file.name + ": is a folder, not replaced";
  }

  // Every file written first and flushed after, so that the disk takes
  // them together rather than one flush at a time.
  std::string journal;
  std::vector<UniqueFd> written;
  for (const OutputFile& file : files) {
    written.emplace_back();
    if (const int failed =
            write_unflushed(folder.fd, NEW_PREFIX + file.name, file.bytes, written.back());
        failed != 0) {
      written.clear();
      remove_leftovers(folder.fd);
      return shown + file.name + ": cannot write: " + system_reason(failed);
    }
    journal += file.name + "\n";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const int failed = flush_and_close(written[i]); failed != 0) {
      written.clear();
      remove_leftovers(folder.fd);
      return shown + files[i].name + ": cannot write: " + system_reason(failed);
    }
  }
  const std::span<const std::uint8_t> journal_bytes(
      reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size());
  if (const int failed = write_new_file(folder.fd, JOURNAL, journal_bytes); failed != 0) {
    remove_leftovers(folder.fd);
    return shown + ": cannot write: " + system_reason(failed);
  }
  fsync(folder.fd);

  for (const OutputFile& file : files) {
    int failed = 0;
    if (exists_in(folder.fd, file.name))
      failed = rename_in(folder.fd, file.name, OLD_PREFIX + file.name);
    if (failed == 0) failed = rename_in(folder.fd, NEW_PREFIX + file.name, file.name);
    if (failed != 0) {
      std::string message = shown + file.name + ": cannot write: " + system_reason(failed);
      if (const int unmended = recover(folder.fd); unmended != 0)
        message += "; the earlier files cannot all be put back (" + system_reason(unmended) +
                   "): the next run into " + shown + " puts them back";
      return message;
    }
  }
  // Done once the journal is gone: the earlier files kept aside go with it.
  fsync(folder.fd);
  if (unlinkat(folder.fd, JOURNAL.c_str(), 0) != 0) {
    const int failed = errno;
    recover(folder.fd);
    return shown + ": cannot write: " + system_reason(failed);
  }
  remove_leftovers(folder.fd);
  return std::nullopt;
}

std::vector<InputFile> screen_file_inputs(const std::string& folder) {
  std::vector<InputFile> inputs;
  for (const char* name : SCREEN_FILE_NAMES)
    add_input(inputs, (std::filesystem::path(folder) / name).string());
  return inputs;
}

std::optional<std::string> replaces_screen_file(const std::optional<std::string>& output,
                                                std::span<const InputFile> inputs) {
  if (!output) return std::nullopt;
  if (const InputFile* input = replaced_input(*output, inputs))
    return overwrite_message(*output, "the screen data file", *input);
  return std::nullopt;
}

}  // namespace tessaline::tools
