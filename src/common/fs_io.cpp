#include "common/fs_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/app_error.h"
#include "common/text.h"

namespace qv {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string temp_name_for(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix.push_back(alphabet[rng() % 36]);
  return "." + target.filename().string() + ".tmp-" + suffix;
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  Fd f;
  do {
    // Non-blocking, so that opening a named pipe never waits for a writer.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (f.fd < 0 && errno == EINTR);
  if (f.fd < 0) throw AppError::io_errno(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throw AppError::io_errno(errno);
  if (S_ISDIR(st.st_mode)) throw AppError::io_errno(EISDIR);
  // Pipes, sockets and devices have no end to read up to.
  if (!S_ISREG(st.st_mode)) throw AppError::io("not a regular file");
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string read_file_utf8(const std::filesystem::path& path) {
  std::string bytes = read_file_bytes(path);
  if (!is_valid_utf8(bytes)) throw AppError::io("stream did not contain valid UTF-8");
  return bytes;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::filesystem::path tmp = dir / temp_name_for(path);

  // An existing target keeps its permission bits.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  Fd f;
  do {
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (f.fd < 0 && errno == EINTR);
  if (f.fd < 0) throw AppError::io_errno(errno);
  try {
    // The umask may have narrowed the mode; set it exactly.
    if (::fchmod(f.fd, mode) != 0) throw AppError::io_errno(errno);
    write_all(f.fd, bytes);
    if (::fsync(f.fd) != 0) throw AppError::io_errno(errno);
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) throw AppError::io_errno(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) throw AppError::io_errno(errno);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  Fd d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) ::fsync(d.fd);  // best effort: the rename is already visible
}

}  // namespace qv
