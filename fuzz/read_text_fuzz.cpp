// __read on a text handle whose raw reads come back in random chunks: the
// bytes delivered over successive calls must be the file up to its first
// Ctrl-Z with every CR gone, however the chunks and the asked lengths fall,
// and no call may deliver more than it was asked for.
#include "check.h"

namespace {

// The file as a text reader must see it.
std::string model(const std::string& file) {
  std::string out;
  for (char c : file) {
    if (c == '\x1a') break;
    if (c != '\r') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fake::reset();

  // Where the platform shows what it would read, CRs are dropped on the way.
  fake::offer_view(in.ConsumeBool());
  // How the raw reads are cut: a list of chunk sizes, then a steady limit.
  std::vector<uint16_t> chunks(in.ConsumeIntegralInRange<size_t>(0, 48));
  for (uint16_t& c : chunks) c = in.ConsumeIntegralInRange<uint16_t>(1, 700);
  uint16_t limit = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint16_t>(1, 700);
  // The lengths the caller asks for, used in turn.
  std::vector<uint16_t> asks(in.ConsumeIntegralInRange<size_t>(1, 8));
  for (uint16_t& a : asks) a = in.ConsumeIntegralInRange<uint16_t>(1, 1024);
  const std::string file = fuzz::text_bytes(in.ConsumeRemainingBytes<uint8_t>());

  fake::add_file("SRC", file);
  int16_t fd = dosrt::open("SRC", dosrt::MODE_READ_ONLY | dosrt::MODE_TEXT, 0);
  CHECK(fd >= 0, "open gave %d", fd);
  fake::read_chunks(fd, chunks);
  fake::read_limit(fd, limit);

  std::string got;
  for (size_t call = 0;; ++call) {
    CHECK(call <= file.size() + 1, "no end after %zu calls", call);
    uint16_t ask = asks[call % asks.size()];
    // Exactly the asked length, so a write past it is caught by ASan.
    std::vector<uint8_t> buffer(ask);
    int16_t n = dosrt::__read(fd, buffer.data(), ask);
    CHECK(n >= 0 && n <= ask, "__read asked for %u gave %d", ask, n);
    if (n == 0) break;
    got.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
  }
  const std::string want = model(file);
  CHECK(got == want, "delivered %zu bytes, the model %zu", got.size(), want.size());

  // At a Ctrl-Z the handle rests on it and stays shut without asking the
  // platform again; without one it is at the end of the file.
  size_t ctrl_z = file.find('\x1a');
  uint32_t rest = ctrl_z == std::string::npos ? static_cast<uint32_t>(file.size()) : static_cast<uint32_t>(ctrl_z);
  CHECK(fake::position(fd) == rest, "position %u, expected %u", fake::position(fd), rest);
  if (ctrl_z != std::string::npos) {
    int reads = fake::count("read_handle", fd);
    uint8_t byte;
    CHECK(dosrt::__read(fd, &byte, 1) == 0, "a read after the Ctrl-Z delivered data");
    CHECK(fake::count("read_handle", fd) == reads, "a read after the Ctrl-Z reached the platform");
  }
  return 0;
}
