#include "handle/handle.h"
#include "text/text.h"

namespace dosrt {

namespace {

using text::CR;
using text::LF;

// A text write goes to _write in pieces of 128 bytes, or 129 where the last
// byte is an LF that comes with its CR.
constexpr uint16_t PIECE = 128;

// The most a text write stages at once in the provider's room: a stream's
// whole buffer, every byte of it an LF.
constexpr uint16_t RUN = 512;

// Where pieces are staged by blocks and the provider gathers writes
// (platform::write_room), the whole rest of the write is staged there at
// once, where the provider would copy the pieces to. The _write calls are
// the same either way. Null elsewhere: the DOS build stages each piece on
// the stack.
uint8_t* room_for_the_rest(int16_t fd, uint16_t rest) {
  if constexpr (text::BLOCKWISE) {
    if (rest <= RUN) return platform::write_room(fd, static_cast<uint16_t>(2 * rest + text::SLACK));
  }
  return nullptr;
}

// What a short count leaves of a write: the source bytes taken up to the
// end of the piece that fell short, less the piece's bytes not written.
int16_t cut_short(uint16_t taken, uint16_t staged, int16_t written) {
  return static_cast<int16_t>(taken - (staged - static_cast<uint16_t>(written)));
}

// The pieces of a run staged whole at `run`, from source bytes that start
// `before` bytes into the write: each 128 bytes, or 129 where its last
// staged byte is the CR of a CR LF. (A staged LF always has its own CR
// before it, so a CR that a LF follows was put there for it.)
int16_t write_pieces(int16_t fd, const uint8_t* run, const uint8_t* run_end, uint16_t before, uint16_t length) {
  for (const uint8_t* piece = run; piece < run_end;) {
    const uint8_t* piece_end = run_end - piece > PIECE ? piece + PIECE : run_end;
    if (piece_end < run_end && piece_end[-1] == CR && piece_end[0] == LF) ++piece_end;
    uint16_t staged = static_cast<uint16_t>(piece_end - piece);
    int16_t written = _write(fd, piece, staged);
    if (written == -1) return -1;
    if (static_cast<uint16_t>(written) != staged) {
      uint16_t taken = static_cast<uint16_t>(before + (piece_end - run));
      for (const uint8_t* p = run; p < piece_end; ++p) taken = static_cast<uint16_t>(taken - (*p == LF));
      return cut_short(taken, staged, written);
    }
    piece = piece_end;
  }
  return static_cast<int16_t>(length);
}

}  // namespace

int16_t __write(int16_t fd, const void* buffer, uint16_t length) {
  if (static_cast<uint16_t>(fd) >= static_cast<uint16_t>(_nfile)) return __IOERROR(platform::dos::INVALID_HANDLE);
  if (length == 0 || length == 0xFFFF) return 0;
  if (_openfd[fd] & MODE_APPEND) lseek(fd, 0, SEEK_FROM_END);
  if (!(_openfd[fd] & MODE_TEXT)) return _write(fd, buffer, length);
  _openfd[fd] &= static_cast<uint16_t>(~MODE_CTRLZ_SEEN);

  uint8_t own[PIECE + text::SLACK];
  const uint8_t* const start = static_cast<const uint8_t*>(buffer);
  const uint8_t* from = start;
  const uint8_t* const end = from + length;
  while (from < end) {
    uint16_t rest = static_cast<uint16_t>(end - from);
    if (uint8_t* run = room_for_the_rest(fd, rest)) {
      uint8_t* run_end = text::stage_lfs(start, from, end, run, run + 2 * rest).to;
      return write_pieces(fd, run, run_end, static_cast<uint16_t>(from - start), length);
    }
    text::Moved staged_to = text::stage_lfs(start, from, end, own, own + PIECE);
    from = staged_to.from;
    uint16_t staged = static_cast<uint16_t>(staged_to.to - own);
    int16_t written = _write(fd, own, staged);
    if (written == -1) return -1;
    if (static_cast<uint16_t>(written) != staged) return cut_short(static_cast<uint16_t>(from - start), staged, written);
  }
  return static_cast<int16_t>(length);
}

}  // namespace dosrt
