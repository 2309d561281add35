/*
 * Replaces a file so that its path leads to either the old bytes or the new ones, and reads a file
 * back whole within a size limit. The save runs the FileOperations steps in a fixed order: the
 * data is synced before the rename exposes it, and the directory is synced last. Each step returns
 * 0 or an errno value, and the first failure ends the save with an error naming that step. Reading
 * calls the system directly, so replacing FileOperations does not affect it.
 */
#include "vault/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::vault {

const char* step_name(FileStep step) {
  switch (step) {
    case FileStep::open: return "open";
    case FileStep::write: return "write";
    case FileStep::fsync: return "fsync";
    case FileStep::close: return "close";
    case FileStep::rename: return "rename";
    case FileStep::fsync_directory: return "fsync of the directory";
  }
  return "?";
}

int FileOperations::open_temporary(const std::filesystem::path& directory, const std::string& name_prefix, int& fd,
                                   std::filesystem::path& created) {
  // mkostemp overwrites the six X characters in place, so it needs a writable string of its own;
  // the finished name is then copied to created.
  std::string name = (directory / (name_prefix + "XXXXXX")).string();
  // mkostemp creates the file exclusively with mode 0600.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  created = name;
  return 0;
}

// A call broken off by a signal is repeated. A short write counts as success, and the caller has
// to loop for the rest.
int FileOperations::write(int fd, const std::uint8_t* data, std::size_t size, std::size_t& written) {
  for (;;) {
    ssize_t n = ::write(fd, data, size);
    if (n >= 0) {
      written = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int FileOperations::fsync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int FileOperations::close(int fd) {
  // Linux releases the descriptor even when close reports an error: never retry it.
  return ::close(fd) == 0 ? 0 : errno;
}

// Replaces an existing target in one step, which works only within one filesystem; hence the
// temporary file lives beside the target.
int FileOperations::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileOperations::fsync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // The result is taken before close runs, because close may change errno.
  int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

int FileOperations::remove(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

namespace {

// Takes the error as a value because cleanup calls made before it may have changed errno.
VaultError save_error(const std::filesystem::path& target, FileStep step, int error, const char* consequence) {
  return vault_error("vault.save_failed", "cannot save " + target.string() + ": " + step_name(step) +
                                              " failed: " + std::strerror(error) + consequence);
}

// Holds for each step up to a failed rename. A failed directory sync comes after the replacement
// and has its own text.
constexpr const char* kOldFileKept = "; the previous snapshot file is unchanged";

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             FileOperations& files) {
  const std::filesystem::path directory = target.parent_path();
  int fd = -1;
  std::filesystem::path temporary;
  // Nothing has been created when this fails, so there is nothing for abandon to clean up.
  if (int error = files.open_temporary(directory, "." + target.filename().string() + ".", fd, temporary))
    return save_error(target, FileStep::open, error, kOldFileKept);

  // Results of the cleanup are ignored so that the first error is the one reported. still_open is
  // false once close has been tried: the number may already belong to a file opened by another
  // thread.
  auto abandon = [&](FileStep step, int error, bool still_open) -> Status {
    if (still_open) files.close(fd);
    files.remove(temporary);
    return save_error(target, step, error, kOldFileKept);
  };

  std::size_t done = 0;
  // Ten bytes may go out as 4 and then 6, with done at 4 and then 10. Empty input skips the loop
  // and leaves an empty file.
  while (done < bytes.size()) {
    std::size_t written = 0;
    if (int error = files.write(fd, bytes.data() + done, bytes.size() - done, written))
      return abandon(FileStep::write, error, true);
    if (written == 0) return abandon(FileStep::write, EIO, true);  // no progress: never spin
    done += written;
  }
  // Must come before the rename, or a power loss could leave the target's name on a file whose
  // data never reached the disk.
  if (int error = files.fsync(fd)) return abandon(FileStep::fsync, error, true);
  if (int error = files.close(fd)) return abandon(FileStep::close, error, false);
  if (int error = files.rename(temporary, target)) return abandon(FileStep::rename, error, false);
  // The new file is in place; without this the rename itself might not survive a power loss.
  if (int error = files.fsync_directory(directory))
    return save_error(target, FileStep::fsync_directory, error,
                      "; the new snapshot is in place but may not survive a power loss");
  return success();
}

Result<std::optional<std::vector<std::uint8_t>>> read_whole_file(const std::filesystem::path& path,
                                                                  std::size_t max_bytes) {
  auto unreadable = [&](int error) {
    return vault_error("vault.unreadable", "cannot read " + path.string() + ": " + std::strerror(error));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as nothing; one that exists but may not be opened is an error, so
    // the caller can tell the two apart.
    if (errno == ENOENT) return std::optional<std::vector<std::uint8_t>>{};
    return unreadable(errno);
  }
  // Closes the descriptor on each return from here on.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return unreadable(errno);
  // A directory can be opened for reading too, so it is refused here, as are devices and pipes.
  if (!S_ISREG(info.st_mode)) return unreadable(EINVAL);
  // Checked before the buffer is allocated; a file of exactly max_bytes is accepted.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return vault_error("vault.bad_length", path.string() + " holds " + std::to_string(info.st_size) +
                                               " bytes, more than a snapshot can");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno);
    }
    if (n == 0) break;  // the file shrank while we read it
    done += static_cast<std::size_t>(n);
  }
  // Drops the zero bytes left at the end when the file turned out shorter than its stated size.
  bytes.resize(done);
  // An empty file gives an empty vector inside the optional, which differs from the empty optional
  // of a missing file.
  return std::optional<std::vector<std::uint8_t>>{std::move(bytes)};
}

}  // namespace velmora::vault
