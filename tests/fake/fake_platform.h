// The recording fake platform: every function of src/platform/platform.h,
// in memory, with fault injection and a record of every call. Unit tests
// drive it through the `fake` namespace below.
//
// Include order: the runtime names a constant `EOF`, which the host's
// <cstdio> (pulled in by <string>, gtest, ...) defines as a macro. Include
// "stream/stream.h" before this header or any standard header, or simply
// include "fake/fake_test.h" first: it does that for you. In test code write
// plain `EOF` (the macro is -1 too), never `dosrt::EOF`.
//
// ---------------------------------------------------------------------------
// World model
//
// * Paths are plain strings, compared exactly (no case folding, no "."/".."
//   handling). '/' and '\\' both separate components. A path's parent is the
//   text before its last separator; a path without separator lies in the root,
//   which always exists. Any other parent must be a directory added with
//   add_directory() (add_file() adds missing parents itself).
// * A file has bytes and a DOS attribute word (bit 0x01 read-only, 0x10 is
//   reserved for directories). alias() gives an existing file a second name
//   (a link): both names reach the same bytes, and same_file() sees it.
// * A character device has a name (say "CON" or "NUL"), answers
//   device_info with 0x80, gives its `input` bytes to reads (then nothing)
//   and keeps what is written to it (device_output()).
// * Handles 0..19, allocated lowest-free by create_file/open_file. At reset
//   handles 0, 1, 2 are console devices (handle 0 reads console_input(), all
//   three capture what is written), handles 3 and 4 are devices that read
//   nothing and swallow writes; 5..19 are free. redirect() puts a standard
//   handle on a file instead.
// * Platform results, as on DOS:
//     open/create/get_attributes of a path whose directory is missing   3
//     open/get_attributes of a missing file                             2
//     open of a directory, create over a directory or over a read-only
//       file, open of a read-only file with access 1 or 2                5
//     open/create with all 20 handles in use                            4
//     open with an access byte above 2                                 12
//     read/write/seek/close/device_info of a handle that is not open    6
//     read on a handle opened with access 1, write with access 0        5
//     seek to a position below 0                                       25
//     seek with an origin above 2                                       1
//   get_attributes of a device gives 0; of a directory 0x10.
//   Creation makes an empty file with exactly the attribute given.
//   write_handle with count 0 on a file sets its length to the position.
//   Writing past the end of a file (after a seek) fills the gap with zeros.
// * Faults (below) are keyed by handle NUMBER, may be set before the handle
//   is opened, and stay until reset().
// * terminate(status) records the call and throws fake::Terminated{status}.
// * heap_alloc/heap_free hand out real blocks from the host heap and track
//   them; heap_free of a block the fake did not hand out is counted in
//   bad_frees() (and ignored). reset() releases blocks still live.
// ---------------------------------------------------------------------------
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fake {

// Thrown by platform::terminate (so by dosrt::exit and dosrt::_exit).
struct Terminated {
  uint8_t status;
};

// Restores the fake (files, handles, faults, record, heap, process image) and
// the runtime's load-time globals (see remember()). Call before every test;
// fake/fake_test.h has a gtest fixture, FakeTest, that does.
void reset();

// Registers a runtime global whose load-time bytes reset() puts back.
// The runtime's _streams, _openfd, _fmode, _notUmask, _exitbuf, _exitfopen,
// _exitopen, errno_ and _doserrno are registered already. Call it before
// anything changes the object (from a static initialiser in the test file is
// the safe place: the runtime's tables are constant-initialised), e.g.
//   static const bool kept = fake::remember(&dosrt::_argc, sizeof dosrt::_argc);
// Returns true; registering an address twice keeps the first snapshot.
bool remember(void* object, std::size_t size);
template <typename T>
bool remember(T& object) {
  return remember(&object, sizeof object);
}

// --- Files, directories, devices -------------------------------------------

using dosrt::platform::dos::ATTR_ARCHIVE;
using dosrt::platform::dos::ATTR_DIRECTORY;
using dosrt::platform::dos::ATTR_READ_ONLY;

// Adds (or replaces) a file; missing parent directories are added too.
void add_file(const std::string& path, std::string_view bytes = {}, uint16_t attributes = ATTR_ARCHIVE);
void add_directory(const std::string& path);
// A character device reachable by `name`; reads deliver `input` once.
void add_device(const std::string& name, std::string_view input = {});
// Makes `path` another name of the existing file (or device) `existing`.
void alias(const std::string& path, const std::string& existing);
void remove(const std::string& path);

bool exists(const std::string& path);        // file, directory or device
bool is_file(const std::string& path);
std::string contents(const std::string& path);  // bytes of a file ("" when none)
uint16_t attributes(const std::string& path);   // attribute word (0xFFFF when none)
std::string device_output(const std::string& name);

// --- Handles ------------------------------------------------------------------

bool handle_open(int16_t handle);
int open_handles();                        // how many of the 20 are open
uint32_t position(int16_t handle);         // file position of an open handle
// Every byte that write_handle took on this handle number since reset(),
// whatever it was attached to: the console output for 0, 1, 2.
std::string written(int16_t handle);
inline std::string console(int16_t handle = 1) { return written(handle); }
void console_input(std::string_view bytes);  // what reads on handle 0 deliver
// Puts standard handle 0..4 on `path` (created empty when missing), at
// position 0, open for reading and writing: a redirected handle.
void redirect(int16_t handle, const std::string& path);
// Occupies every free handle with a dummy device; returns how many it took.
int exhaust_handles();

// --- Faults -------------------------------------------------------------------

inline constexpr int16_t ANY_HANDLE = -1;

// Every read_handle on `handle` gives at most `max` bytes (0: no limit).
void read_limit(int16_t handle, uint16_t max);
// The i-th read_handle call on `handle` from now on gives at most sizes[i]
// bytes (the one-byte look-ahead read after a CR counts as a call too); once
// the list is spent, read_limit applies.
void read_chunks(int16_t handle, std::vector<uint16_t> sizes);
// Makes platform function `op` ("read_handle", "write_handle", "close_handle",
// "seek_handle", "open_file", "create_file", "get_attributes", "device_info")
// fail with DOS `code` on its nth matching call from now on (1 = the next
// one), and on the `times` - 1 calls after it (times < 0: for ever). `handle`
// limits it to one handle number (ops without a handle ignore it). A failing
// call has no other effect, except close_handle, which frees the handle all
// the same.
void fail(std::string_view op, uint16_t code, int16_t handle = ANY_HANDLE, int nth = 1, int times = 1);
inline void fail_read(int16_t handle, uint16_t code, int nth = 1) { fail("read_handle", code, handle, nth); }
inline void fail_write(int16_t handle, uint16_t code, int nth = 1) { fail("write_handle", code, handle, nth); }
inline void fail_close(int16_t handle, uint16_t code = 6) { fail("close_handle", code, handle); }
// Disk full: the file named `path` (now or once created) holds at most
// `max_bytes`; a write that would pass it takes what fits (a short count, 0
// when nothing fits) and reports success.
void limit_size(const std::string& path, uint32_t max_bytes);
// write_room hands out a place to build the next write in (off after
// reset(), as on DOS); what is written from it is recorded as any write.
void offer_room(bool offered);
// read_view shows the next bytes of a file, when all that are asked for are
// there (off after reset(), as on DOS), in an area of just that size that
// the read which follows fills again.
void offer_view(bool offered);
// The source of `handle` has nothing more yet: read_would_wait says so (a
// pipe, a FIFO, a device between its bursts), while the reads themselves
// still give what the source holds. Off after reset().
void pauses(int16_t handle, bool pausing);
// heap_alloc succeeds `successes` more times, then returns null (0: fails at
// once). heap_unlimited() lifts it.
void heap_fail_after(int successes);
void heap_unlimited();
int live_blocks();   // blocks handed out and not freed
int bad_frees();     // heap_free of pointers the fake never handed out

// --- The record -----------------------------------------------------------------

struct Call {
  std::string op;       // platform function name, e.g. "read_handle"
  int16_t handle = -1;  // the handle argument; create/open: the new handle (-1 on failure)
  std::string path;     // the path argument (same_file: `path`); device/env: ""
  int32_t arg = 0;      // count (read/write), offset (seek), access (open), attribute
                        // (create), size (heap_alloc), status (terminate), offset or
                        // index (psp_word, tail_byte, env_byte), segment (resize_block),
                        // size (set_up_data_segment), stack_length (argument_area)
  int32_t arg2 = 0;     // origin (seek), paragraphs (resize_block), stack_length
                        // (set_up_data_segment), segment (env_byte)
  uint16_t code = 0;    // the DOS error code returned, 0 for success
  int32_t result = 0;   // bytes done (read/write), position (seek), device info,
                        // attributes, 1/0 (same_file, heap_alloc), the value read
                        // (version, psp_word, tail_*, env_byte, ...), room (argument_area)
  std::string data;     // write_handle: the bytes asked to write; read_handle: bytes given
};
std::ostream& operator<<(std::ostream& out, const Call& call);

const std::vector<Call>& calls();
std::vector<Call> calls(std::string_view op);  // only those of one function
int count(std::string_view op);
int count(std::string_view op, int16_t handle);
// The `arg` (count asked) of each read_handle / write_handle call on `handle`.
std::vector<int32_t> read_sizes(int16_t handle);
std::vector<int32_t> write_sizes(int16_t handle);
void forget_calls();  // empties the record (the world stays)
std::string dump();   // the record, one call a line, for failure messages

// --- The process image ------------------------------------------------------------
// Defaults after reset(): version 0x0005 (DOS 5.0), PSP segment 0x0F00, PSP
// word 0x02 = 0xA000, PSP word 0x2C = environment segment 0x0E00, an empty
// tail (length 0, then the CR), the environment block
//   "COMSPEC=C:\COMMAND.COM\0" "\0" "\x01\0" "C:\DOSCOPY.EXE\0"
// data segment 0x1000, static data size 0x0800, argument room 1024 bytes.
// Reading past the end of the tail area or the environment block gives 0,
// and so does any other PSP word.

void set_version(uint16_t version);
void set_psp_segment(uint16_t segment);
void set_psp_word(uint16_t offset, uint16_t value);
void set_environment_segment(uint16_t segment);  // = set_psp_word(0x2C, segment)
// The tail: length byte = bytes.size(), then the bytes, then a CR.
void set_tail(std::string_view bytes);
// Raw variant: any length byte over any area (area[i] is PSP byte 0x81 + i).
void set_tail_raw(uint16_t length, std::string_view area);
// env_byte(segment, offset) gives block[offset] for the environment segment.
void set_environment(std::string_view block);
void set_data_segment(uint16_t segment);
void set_static_data_size(uint16_t size);
// argument_area(...) returns the top of a fresh `room`-byte buffer and `room`.
void set_argument_room(uint16_t room);
// The argument area's buffer: its lowest byte and its size (the top is
// argument_base() + argument_room()).
uint8_t* argument_base();
uint16_t argument_room();

struct Resize {
  uint16_t segment;
  uint16_t paragraphs;
};
struct DataSegment {
  uint32_t size;
  uint16_t stack_length;
};
const std::vector<Resize>& resizes();
const std::vector<DataSegment>& data_segment_setups();

}  // namespace fake
