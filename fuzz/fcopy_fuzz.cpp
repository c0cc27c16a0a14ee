// _FCOPY against the loop it stands for,
//   for (c = fgetc(in); c != EOF; c = fgetc(in)) if (fputc(c, out) == EOF) break;
// over random sources, raw reads cut anywhere, read errors, full disks and
// failed writes, to a buffered, line-buffered, unbuffered or device
// destination. Both run on the same world with the same faults; every
// platform call (with the bytes it moved), the result, both stream records
// and the destination's bytes must be the same.
#include "check.h"

#include <cstring>

namespace {

struct Setup {
  std::string source;
  int destination;  // 0 buffered, 1 line-buffered, 2 unbuffered, 3 a device
  std::vector<uint16_t> chunks;
  int read_error_at;   // refill number, 0: none
  int write_error_at;  // platform write number, 0: none
  int64_t disk;        // bytes the destination may hold, -1: no limit
  int16_t pre_read;    // characters taken with fgetc before the copy
  int16_t pre_write;   // characters put with fputc before the copy
};

struct Outcome {
  std::vector<std::string> calls;
  int16_t result = 0;
  dosrt::FILE in{}, out{};
  ptrdiff_t in_offset = 0, out_offset = 0;
  std::string output;
};

Outcome run(const Setup& s, bool plain) {
  fake::reset();
  fake::add_file("in.txt", s.source);
  const char* name = s.destination == 3 ? "PRN" : "out.txt";
  if (s.destination == 3) fake::add_device("PRN");
  dosrt::_setupio();
  dosrt::FILE* in = dosrt::fopen("in.txt", "r");
  dosrt::FILE* out = dosrt::fopen(name, "w");
  CHECK(in != nullptr && out != nullptr, "open failed");
  if (s.destination == 1) dosrt::setvbuf(out, nullptr, dosrt::BUFFER_LINE, 512);
  if (s.destination == 2) dosrt::setvbuf(out, nullptr, dosrt::BUFFER_NONE, 0);
  if (s.destination == 3) out->flags |= dosrt::STREAM_DEVICE_DATA;  // as the command marks it
  if (!s.chunks.empty()) fake::read_chunks(in->fd, s.chunks);
  if (s.read_error_at != 0) fake::fail_read(in->fd, 30, s.read_error_at);
  if (s.write_error_at != 0) fake::fail_write(out->fd, 29, s.write_error_at);
  if (s.disk >= 0 && s.destination != 3) fake::limit_size(name, static_cast<uint32_t>(s.disk));
  for (int i = 0; i < s.pre_read; ++i) dosrt::fgetc(in);
  for (int i = 0; i < s.pre_write; ++i) dosrt::fputc('p', out);
  fake::forget_calls();

  Outcome r;
  if (plain) {
    for (int16_t c = dosrt::fgetc(in); c != EOF; c = dosrt::fgetc(in)) {
      if (dosrt::fputc(c, out) == EOF) {
        r.result = EOF;
        break;
      }
    }
  } else {
    r.result = dosrt::_FCOPY(in, out);
  }
  for (const fake::Call& call : fake::calls()) {
    r.calls.push_back(call.op + " " + std::to_string(call.handle) + " " + std::to_string(call.arg) + " " +
                      std::to_string(call.code) + " " + std::to_string(call.result) + " [" + call.data + "]");
  }
  r.in = *in;
  r.out = *out;
  r.in_offset = in->curp - in->buffer;
  r.out_offset = out->curp - out->buffer;
  dosrt::fclose(out);
  r.output = s.destination == 3 ? fake::device_output("PRN") : fake::contents(name);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Setup s;
  s.destination = in.ConsumeIntegralInRange<int>(0, 3);
  s.read_error_at = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 12) : 0;
  s.write_error_at = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(1, 40) : 0;
  s.disk = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(0, 5000) : -1;
  s.pre_read = in.ConsumeIntegralInRange<int16_t>(0, 3);
  s.pre_write = in.ConsumeIntegralInRange<int16_t>(0, 3);
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 8); n > 0; --n) {
    s.chunks.push_back(in.ConsumeIntegralInRange<uint16_t>(0, 600));
  }
  s.source = fuzz::text_bytes(in.ConsumeRemainingBytes<uint8_t>());

  Outcome want = run(s, true);
  Outcome got = run(s, false);
  CHECK(got.calls == want.calls, "the calls differ (%zu against %zu)", got.calls.size(), want.calls.size());
  CHECK(got.result == want.result, "result %d, the loop gives %d", got.result, want.result);
  CHECK(got.output == want.output, "the destination differs");
  CHECK(got.in.level == want.in.level && got.in.flags == want.in.flags, "source record differs");
  CHECK(got.out.level == want.out.level && got.out.flags == want.out.flags, "destination record differs");
  CHECK(got.in_offset == want.in_offset && got.out_offset == want.out_offset, "buffer positions differ");
  return 0;
}
