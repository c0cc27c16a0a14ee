// The POSIX provider's gathered writes and read-ahead against the same
// provider built to write and read every call straight through (linked in
// beside it under another namespace), on real files. Random sequences of
// open, create, read, write (count 0 included), seek and close on up to three
// handles of one file, with the host's room for writes limited and a bad spot
// that fails the reads touching it. Until the first call where writing
// through meets a fault, every code, count, byte read and position must be
// the same; then both close their handles, and the files must be the same
// bytes, and the gathering build must have reported the loss.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "differential.h"
#include "host/host_faults.h"

#define DECLARE_SERVICES                                                                   \
  uint16_t create_file(const char* path, uint16_t attribute, int16_t* handle);             \
  uint16_t open_file(const char* path, uint8_t access, int16_t* handle);                   \
  uint16_t close_handle(int16_t handle);                                                   \
  uint16_t read_handle(int16_t handle, void* buffer, uint16_t count, uint16_t* done);     \
  uint16_t write_handle(int16_t handle, const void* buffer, uint16_t count, uint16_t* done); \
  uint16_t seek_handle(int16_t handle, int32_t offset, uint8_t origin, int32_t* position);

namespace dosrt::platform {
DECLARE_SERVICES
}
namespace dosrt_through::platform {
DECLARE_SERVICES
}

namespace {

namespace fs = std::filesystem;
using namespace differential;

struct Services {
  decltype(&dosrt::platform::create_file) create;
  decltype(&dosrt::platform::open_file) open;
  decltype(&dosrt::platform::close_handle) close;
  decltype(&dosrt::platform::read_handle) read;
  decltype(&dosrt::platform::write_handle) write;
  decltype(&dosrt::platform::seek_handle) seek;
};

const Services GATHERING = {dosrt::platform::create_file, dosrt::platform::open_file,
                             dosrt::platform::close_handle, dosrt::platform::read_handle,
                             dosrt::platform::write_handle, dosrt::platform::seek_handle};
const Services THROUGH = {dosrt_through::platform::create_file, dosrt_through::platform::open_file,
                           dosrt_through::platform::close_handle, dosrt_through::platform::read_handle,
                           dosrt_through::platform::write_handle, dosrt_through::platform::seek_handle};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of every run live in one scratch folder, which goes when the
// fuzzer ends its run by exit(); after a crash it stays, beside the input
// that caused it.
struct ScratchDir {
  std::string path = (fs::temp_directory_path() / "doscopy-fuzz-XXXXXX").string();
  ScratchDir() {
    if (::mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const std::string& dir() {
  static const ScratchDir d;
  return d.path;
}

// Runs `ops` up to `stop` (all when -1) on a fresh copy of `initial`.
Run play(const Services& s, const char* name, const std::string& initial, const std::vector<Op>& ops, int stop,
         long room, long spot) {
  const std::string path = dir() + "/" + name;
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << initial; }
  host_faults::clear();
  if (spot >= 0) host_faults::bad_spot(path.c_str(), spot, spot + 1);
  host_faults::write_room(room);
  Run run;
  int16_t handle[3] = {-1, -1, -1};
  for (size_t i = 0; i < ops.size() && (stop < 0 || static_cast<int>(i) <= stop); ++i) {
    const Op& op = ops[i];
    int16_t& h = handle[op.slot];
    Result r;
    switch (op.kind) {
      case 0:
      case 1:
        if (h >= 0) break;
        r.code = op.kind == 0 ? s.open(path.c_str(), op.access, &h) : s.create(path.c_str(), 0, &h);
        if (r.code != 0) h = -1;
        r.value = h;
        break;
      case 2: {
        if (h < 0) break;
        std::string buffer(op.count, '\0');
        uint16_t done = 0;
        r.code = s.read(h, buffer.data(), op.count, &done);
        r.value = done;
        r.bytes = buffer.substr(0, done);
        r.fault = r.code != 0 && r.code != 5;
        break;
      }
      case 3: {
        if (h < 0) break;
        std::string data = noise(op.count, static_cast<uint32_t>(i));
        uint16_t done = 0;
        r.code = s.write(h, data.data(), op.count, &done);
        r.value = done;
        r.fault = (r.code == 0 && done < op.count) || (r.code != 0 && r.code != 5);
        break;
      }
      case 4: {
        if (h < 0) break;
        int32_t to = -1;
        r.code = s.seek(h, op.offset, op.origin, &to);
        r.value = to;
        break;
      }
      case 5:
        if (h < 0) break;
        r.code = s.close(h);
        h = -1;
        break;
    }
    run.results.push_back(r);
  }
  for (int16_t& h : handle) {
    if (h >= 0) run.closes.push_back(s.close(h));
  }
  host_faults::clear();
  run.file = slurp(path);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t initial_size = in.ConsumeIntegralInRange<size_t>(0, 200000);
  const std::string initial = noise(initial_size, in.ConsumeIntegral<uint32_t>());
  const long room = in.ConsumeBool() ? in.ConsumeIntegralInRange<long>(0, 300000) : -1;
  const long spot = in.ConsumeBool() && initial_size > 0 ? in.ConsumeIntegralInRange<long>(0, initial_size - 1) : -1;
  const std::vector<Op> ops = read_ops(in, 200);

  if (std::getenv("FUZZ_POSIX_SHOW")) {
    std::fprintf(stderr, "initial %zu room %ld spot %ld\n", initial_size, room, spot);
    for (const Op& op : ops) std::fprintf(stderr, "op %d slot %d access %d count %u origin %d offset %d\n", op.kind, op.slot, op.access, op.count, op.origin, op.offset);
  }
  Run through = play(THROUGH, "through", initial, ops, -1, room, spot);
  const int stop = first_fault(through);
  if (stop >= 0) through = play(THROUGH, "through", initial, ops, stop, room, spot);
  Run gathered = play(GATHERING, "gathered", initial, ops, stop, room, spot);
  compare(ops, gathered, through, stop);
  return 0;
}
