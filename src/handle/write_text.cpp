#include "handle/handle.h"
#include "text/text.h"

namespace dosrt {

namespace {

// A text write goes to _write in pieces of 128 bytes, or 129 where the last
// byte is an LF that comes with its CR.
constexpr uint16_t PIECE = 128;

// Where pieces are staged by blocks, each is built where the provider would
// copy it to when it has room for the piece and the steps' slack there
// (platform::write_room): the _write calls are the same either way. The
// DOS build builds them on the stack.
uint8_t* room_for_a_piece([[maybe_unused]] int16_t fd) {
#if defined(DOSCOPY_LANEWISE)
  return platform::write_room(fd, PIECE + text::SLACK);
#else
  return nullptr;
#endif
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
    uint8_t* piece = room_for_a_piece(fd);
    if (piece == nullptr) piece = own;
    text::Moved staged_to = text::stage_lfs(start, from, end, piece, piece + PIECE);
    from = staged_to.from;
    uint16_t staged = static_cast<uint16_t>(staged_to.to - piece);
    int16_t written = _write(fd, piece, staged);
    if (written == -1) return -1;
    if (static_cast<uint16_t>(written) != staged) {
      uint16_t taken = static_cast<uint16_t>(from - start);
      return static_cast<int16_t>(taken - (staged - static_cast<uint16_t>(written)));
    }
  }
  return static_cast<int16_t>(length);
}

}  // namespace dosrt
