// Filling a file system to the last byte, for the tests that need a full disk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace filler {

// Writes the file at `path` until not one byte more fits; its size then.
inline off_t fill_up(const std::string& path, size_t chunk_size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  std::string chunk(chunk_size, 'f');
  off_t size = 0;
  for (size_t n = chunk.size(); n > 0;) {
    ssize_t w = ::write(fd, chunk.data(), n);
    if (w > 0) {
      size += w;
    } else {
      n /= 2;
    }
  }
  ::fsync(fd);
  ::close(fd);
  return size;
}

}  // namespace filler
