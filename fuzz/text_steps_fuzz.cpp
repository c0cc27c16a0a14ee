// Every faster version of the text steps this build has (words, and each
// block version the processor can run: AVX-512 VBMI2, AVX2, SSSE3, SSE2
// and the generic vectors on x86-64; NEON and the generic vectors on arm64), each
// against the byte version on the same buffer: CRs dropped in place, and
// into another buffer, up to where the byte version stops, and LFs staged as CR LF into a piece
// already holding any number of bytes, from any place in the source.
#include "check.h"

#include "text/text.h"

namespace {

namespace text = dosrt::text;

struct Version {
  const char* name;
  text::Moved (*drop_crs)(const uint8_t* from, uint8_t* to, const uint8_t* end);
  text::Moved (*stage_lfs)(const uint8_t* start, const uint8_t* from, const uint8_t* end, uint8_t* to,
                           const uint8_t* full);
};

constexpr size_t PIECE = 128;

// What a version keeps, and where it stops: in place, or `apart`, into another
// buffer of the same size.
std::string drop_by(const Version& version, const std::string& in, bool apart, size_t* stop) {
  // Exactly the bytes, so that a read or store past their end is caught by
  // ASan.
  std::vector<uint8_t> buffer(in.begin(), in.end());
  std::vector<uint8_t> other(in.size());
  uint8_t* const start = buffer.data();
  uint8_t* const into = apart ? other.data() : start;
  auto [from, to] = version.drop_crs(start, into, start + buffer.size());
  if (apart) {
    CHECK(std::string(buffer.begin(), buffer.end()) == in, "%s: the source changed", version.name);
  } else {
    CHECK(to <= from, "%s: the kept bytes ran ahead of the source", version.name);
  }
  *stop = static_cast<size_t>(from - start);
  return std::string(into, to);
}

std::string stage_by(const Version& version, const std::string& source, size_t skip, size_t held, size_t* taken) {
  std::vector<uint8_t> in(source.begin(), source.end());
  std::vector<uint8_t> piece(PIECE + text::SLACK);
  uint8_t* const begin = piece.data() + held;
  auto [from, to] = version.stage_lfs(in.data(), in.data() + skip, in.data() + in.size(), begin, piece.data() + PIECE);
  *taken = static_cast<size_t>(from - in.data() - skip);
  return std::string(begin, to);
}

// Every version but the reference, the processor asked once.
std::vector<Version> faster_versions() {
  std::vector<Version> versions{{"words", text::words::drop_crs, text::words::stage_lfs}};
#if defined(DOSCOPY_LANEWISE)
  dosrt::text::lanes::Candidate all[dosrt::text::lanes::VERSIONS_MAX];
  int n = dosrt::text::lanes::versions(all);
  for (int i = 0; i < n; ++i) {
    const dosrt::text::lanes::Version* v = all[i].version;
    if (all[i].runs) versions.push_back({v->name, v->drop_crs, v->stage_lfs});
  }
#endif
  return versions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  size_t held = in.ConsumeIntegralInRange<size_t>(0, PIECE - 1);
  size_t skip_share = in.ConsumeIntegralInRange<size_t>(0, 255);
  const std::string bytes = fuzz::text_bytes(in.ConsumeRemainingBytes<uint8_t>());
  size_t skip = bytes.size() * skip_share / 256;

  static const std::vector<Version> versions = faster_versions();
  const Version reference{"bytes", text::bytes::drop_crs, text::bytes::stage_lfs};
  size_t want_stop, want_taken;
  const std::string want_kept = drop_by(reference, bytes, false, &want_stop);
  const std::string want_piece = stage_by(reference, bytes, skip, held, &want_taken);
  for (const Version& version : versions) {
    size_t stop, taken;
    for (bool apart : {false, true}) {
      std::string kept = drop_by(version, bytes, apart, &stop);
      CHECK(kept == want_kept && stop == want_stop, "%s%s: kept %zu bytes up to %zu, the byte version %zu up to %zu",
            version.name, apart ? " into another buffer" : "", kept.size(), stop, want_kept.size(), want_stop);
    }
    std::string piece = stage_by(version, bytes, skip, held, &taken);
    CHECK(piece == want_piece && taken == want_taken, "%s: staged %zu bytes from %zu, the byte version %zu from %zu",
          version.name, piece.size(), taken, want_piece.size(), want_taken);
  }
  return 0;
}
