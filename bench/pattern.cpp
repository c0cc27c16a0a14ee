// The cheapest copy that keeps doscopy's calls to the system: one read of
// 512 bytes per refill (plus the one-byte look-ahead after a CR that ends a
// read), a 512-byte output buffer, and one write per 128 or 129 staged
// bytes. Runs of ordinary bytes move with memchr and memcpy instead of one
// byte at a time. Its time is the floor for that call pattern on this
// machine; the benchmark checks that its output equals doscopy's.
// (The benchmark files hold no Ctrl-Z, so it does not look for one.)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t BUF = 512;
constexpr size_t PIECE = 128;

int out_fd;
char piece[PIECE + 1];
size_t staged = 0;

void put_piece() {
  if (::write(out_fd, piece, staged) != static_cast<ssize_t>(staged)) {
    std::perror("write");
    ::_exit(1);
  }
  staged = 0;
}

// What one flush of the output buffer sends: LF becomes CR LF, a piece goes
// out as soon as 128 or more bytes are staged, the rest at the end.
void flush(const char* p, size_t n) {
  const char* end = p + n;
  while (p < end) {
    size_t room = PIECE - staged;
    size_t avail = static_cast<size_t>(end - p);
    size_t span = avail < room ? avail : room;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', span));
    if (lf == nullptr) {
      std::memcpy(piece + staged, p, span);
      staged += span;
      p += span;
    } else {
      size_t run = static_cast<size_t>(lf - p);
      std::memcpy(piece + staged, p, run);
      staged += run;
      piece[staged++] = '\r';
      piece[staged++] = '\n';
      p = lf + 1;
    }
    if (staged >= PIECE) put_piece();
  }
  if (staged > 0) put_piece();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pattern SOURCE DEST\n");
    return 2;
  }
  int in = ::open(argv[1], O_RDONLY);
  out_fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out_fd < 0) {
    std::perror("open");
    return 1;
  }
  char raw[BUF];
  char out[BUF];
  size_t level = 0;
  for (;;) {
    ssize_t got = ::read(in, raw, BUF);
    if (got <= 0) break;
    // Drop CRs; a CR that ends the read takes the next byte's place.
    char* to = raw;
    const char* from = raw;
    const char* end = raw + got;
    while (from < end) {
      const char* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<size_t>(end - from)));
      const char* stop = cr != nullptr ? cr : end;
      size_t run = static_cast<size_t>(stop - from);
      std::memmove(to, from, run);
      to += run;
      from = stop;
      if (cr == nullptr) break;
      ++from;
      if (from == end) {
        char next;
        if (::read(in, &next, 1) == 1 && next != '\r') *to++ = next;
      }
    }
    // Into the output buffer, flushing it whenever it is full and more comes.
    const char* p = raw;
    while (p < to) {
      if (level == BUF) {
        flush(out, BUF);
        level = 0;
      }
      size_t take = static_cast<size_t>(to - p) < BUF - level ? static_cast<size_t>(to - p) : BUF - level;
      std::memcpy(out + level, p, take);
      level += take;
      p += take;
    }
  }
  if (level > 0) flush(out, level);
  return ::close(out_fd) == 0 ? 0 : 1;
}
