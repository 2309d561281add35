#pragma once
// Whole-file reads and atomic replacement of a file. The file operations are virtual so that a
// test can fail any single step and check what is left on disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vault/result.h"

namespace velmora::vault {

enum class FileStep { open, write, fsync, close, rename, fsync_directory };
const char* step_name(FileStep step);

// POSIX by default. Every operation returns 0 or an errno value.
class FileOperations {
 public:
  virtual ~FileOperations() = default;
  // Creates a new file with mode 0600 and a unique name starting with `name_prefix` in `directory`.
  virtual int open_temporary(const std::filesystem::path& directory, const std::string& name_prefix, int& fd,
                             std::filesystem::path& created);
  // Writes up to `size` bytes; `written` says how many were taken.
  virtual int write(int fd, const std::uint8_t* data, std::size_t size, std::size_t& written);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int fsync_directory(const std::filesystem::path& directory);
  virtual int remove(const std::filesystem::path& path);
};

// Replaces `target` with `bytes`: temporary file in the same directory (mode 0600), write,
// fsync, close, rename over the target, fsync of the directory. Until the rename succeeds the
// old file is untouched, and a failed attempt removes its temporary file. Errors are
// "vault.save_failed" naming the step and the system's reason.
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             FileOperations& files);

// The whole file, or nothing when it does not exist. Files over `max_bytes` are refused
// ("vault.bad_length") without being read; other errors are "vault.unreadable".
Result<std::optional<std::vector<std::uint8_t>>> read_whole_file(const std::filesystem::path& path,
                                                                  std::size_t max_bytes);

}  // namespace velmora::vault
