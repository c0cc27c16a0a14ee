// Every set of block steps this build has and the processor can run (SSE2,
// SSSE3, AVX2 and the generic vectors on x86-64; NEON and the generic
// vectors on arm64), each against the byte loop on the same input: CRs
// dropped in place, the data ending at the first Ctrl-Z, and the 128/129-
// byte pieces staged with CR LF, at any place in the buffer and any room
// left in the piece.
#include "check.h"

#include "text/lanes.h"

#if defined(DOSCOPY_LANEWISE)

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CTRL_Z = 0x1A;

// What a byte at a time keeps, and where it stops.
std::string drop_bytewise(const std::string& in, size_t* stop) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\x1a') {
      *stop = i;
      return out;
    }
    if (in[i] != '\r') out += in[i];
  }
  *stop = in.size();
  return out;
}

// As __read does it: the block step in place, then a byte, again and again.
std::string drop_by(const dosrt::lanes::Text& text, const std::string& in, size_t* stop) {
  std::vector<uint8_t> buffer(in.begin(), in.end());
  uint8_t* const start = buffer.data();
  const uint8_t* from = start;
  const uint8_t* const end = start + buffer.size();
  uint8_t* to = start;
  *stop = in.size();
  while (from < end) {
    text.drop_crs(from, to, end);
    CHECK(from < end && to <= from, "%s: the block step took the last byte or ran ahead", text.name);
    uint8_t c = *from++;
    if (c == CTRL_Z) {
      *stop = static_cast<size_t>(from - 1 - start);
      break;
    }
    if (c != CR) *to++ = c;
  }
  return std::string(start, to);
}

// One piece staged from `source` into a piece already holding `held` bytes,
// a byte at a time: an LF as CR LF, up to the byte that brings it to 128.
std::string stage_bytewise(const std::string& source, size_t held, size_t* taken) {
  std::string out;
  size_t i = 0;
  while (i < source.size() && held + out.size() < dosrt::lanes::PIECE) {
    if (source[i] == '\n') out += '\r';
    out += source[i++];
  }
  *taken = i;
  return out;
}

std::string stage_by(const dosrt::lanes::Text& text, const std::string& source, size_t held, size_t* taken) {
  // Exactly the source, so that a read past its end is caught by ASan, and
  // exactly the piece with its slack.
  std::vector<uint8_t> in(source.begin(), source.end());
  std::vector<uint8_t> piece(dosrt::lanes::PIECE + dosrt::lanes::SLACK);
  uint8_t* const full = piece.data() + dosrt::lanes::PIECE;
  const uint8_t* from = in.data();
  const uint8_t* const end = from + in.size();
  uint8_t* const start = piece.data() + held;
  uint8_t* to = start;
  text.stage_lfs(from, end, to, full);
  // The byte step finishes what the block step leaves.
  while (from < end && to < full) {
    if (*from == LF) *to++ = CR;
    *to++ = *from++;
  }
  *taken = static_cast<size_t>(from - in.data());
  return std::string(start, to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  size_t held = in.ConsumeIntegralInRange<size_t>(0, dosrt::lanes::PIECE - 1);
  const std::string bytes = fuzz::text_bytes(in.ConsumeRemainingBytes<uint8_t>());

  dosrt::lanes::Variant all[dosrt::lanes::VARIANTS_MAX];
  int n = dosrt::lanes::variants(all);
  size_t want_stop, want_taken;
  const std::string want_kept = drop_bytewise(bytes, &want_stop);
  const std::string want_piece = stage_bytewise(bytes, held, &want_taken);
  for (int i = 0; i < n; ++i) {
    if (!all[i].usable) continue;
    const dosrt::lanes::Text& text = *all[i].text;
    size_t stop, taken;
    std::string kept = drop_by(text, bytes, &stop);
    CHECK(kept == want_kept && stop == want_stop, "%s: kept %zu bytes up to %zu, the byte loop %zu up to %zu",
          text.name, kept.size(), stop, want_kept.size(), want_stop);
    std::string piece = stage_by(text, bytes, held, &taken);
    CHECK(piece == want_piece && taken == want_taken, "%s: staged %zu bytes from %zu, the byte loop %zu from %zu",
          text.name, piece.size(), taken, want_piece.size(), want_taken);
  }
  return 0;
}

#else

// Without lanes there is nothing to compare.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }

#endif
