// __write on a text handle over a disk that may fill up and a platform that
// may fail a write. Each call is checked against a model of the staging:
// the exact pieces handed to the platform (at most 129 bytes, no CR cut off
// from the LF it was added for), the result (the length; -1 on a failure;
// after a short write, the source bytes taken so far less the staged bytes
// of that piece the platform did not take) and the file's final contents.
#include "check.h"

namespace {

constexpr size_t PIECE = 128;

struct Piece {
  std::string bytes;
  int taken;  // source bytes used up once this piece is staged
};

// An LF goes out as CR LF, everything else as it is; a piece is handed over
// as soon as 128 or more bytes are staged, the rest at the end.
std::vector<Piece> stage(const std::string& source) {
  std::vector<Piece> pieces;
  std::string staged;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\n') staged += '\r';
    staged += source[i];
    if (staged.size() >= PIECE) {
      pieces.push_back({staged, static_cast<int>(i + 1)});
      staged.clear();
    }
  }
  if (!staged.empty()) pieces.push_back({staged, static_cast<int>(source.size())});
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fake::reset();

  // Where the platform offers room, the pieces are built in it.
  fake::offer_room(in.ConsumeBool());
  const bool disk_limited = in.ConsumeBool();
  const uint32_t disk = in.ConsumeIntegralInRange<uint32_t>(0, 3000);
  const int fail_at = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 40) : 0;  // platform write number
  std::vector<std::string> sources(in.ConsumeIntegralInRange<size_t>(1, 6));
  for (std::string& s : sources) {
    size_t length = in.ConsumeIntegralInRange<size_t>(1, 700);
    s = fuzz::text_bytes(in.ConsumeBytes<uint8_t>(length));
  }

  int16_t fd = dosrt::open("DST", dosrt::MODE_WRITE_ONLY | dosrt::MODE_CREATE | dosrt::MODE_TRUNCATE | dosrt::MODE_TEXT,
                           dosrt::PERMIT_WRITE);
  CHECK(fd >= 0, "open gave %d", fd);
  if (disk_limited) fake::limit_size("DST", disk);
  if (fail_at != 0) fake::fail_write(fd, 31, fail_at);
  fake::forget_calls();

  std::string file;     // what the model says the file holds
  int platform_writes = 0;
  bool all_taken = true;
  for (const std::string& source : sources) {
    if (source.empty()) continue;
    size_t before = fake::calls("write_handle").size();
    int16_t result = dosrt::__write(fd, source.data(), static_cast<uint16_t>(source.size()));
    std::vector<fake::Call> made = fake::calls("write_handle");
    made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(before));

    // Walk the model's pieces until one fails or falls short.
    std::vector<Piece> pieces = stage(source);
    int expected = static_cast<int>(source.size());
    size_t attempted = 0;
    for (const Piece& p : pieces) {
      ++attempted;
      ++platform_writes;
      if (platform_writes == fail_at) {
        expected = -1;
        all_taken = false;
        break;
      }
      size_t room = !disk_limited ? p.bytes.size() : file.size() < disk ? disk - file.size() : 0;
      size_t written = p.bytes.size() < room ? p.bytes.size() : room;
      file += p.bytes.substr(0, written);
      if (written != p.bytes.size()) {
        expected = p.taken - static_cast<int>(p.bytes.size() - written);
        all_taken = false;
        break;
      }
    }

    CHECK(made.size() == attempted, "%zu platform writes, the model %zu", made.size(), attempted);
    for (size_t k = 0; k < made.size(); ++k) {
      const std::string& bytes = made[k].data;
      CHECK(!bytes.empty() && bytes.size() <= PIECE + 1, "a piece of %zu bytes", bytes.size());
      CHECK(bytes == pieces[k].bytes, "piece %zu differs from the model", k);
      // Every LF goes out with its CR in front of it, in the same piece.
      for (size_t i = 0; i < bytes.size(); ++i) {
        CHECK(bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r'), "an LF without its CR at %zu of piece %zu", i, k);
      }
      if (k + 1 < pieces.size()) {
        CHECK(bytes.size() >= PIECE, "a piece of %zu bytes before the last", bytes.size());
        CHECK(bytes.size() == PIECE || bytes.substr(PIECE - 1) == "\r\n", "a 129-byte piece not ending in CR LF");
      }
    }
    CHECK(result == expected, "__write of %zu bytes gave %d, the model %d", source.size(), result, expected);
  }

  CHECK(fake::contents("DST") == file, "the file holds %zu bytes, the model %zu", fake::contents("DST").size(),
        file.size());
  if (all_taken) {
    std::string whole;
    for (const std::string& source : sources) {
      for (char c : source) {
        if (c == '\n') whole += '\r';
        whole += c;
      }
    }
    CHECK(file == whole, "nothing fell short, yet the file is not the translated source");
  }
  return 0;
}
