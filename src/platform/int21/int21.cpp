// DOS services through INT 21h, for the real-mode small-model executable.
//
// The code runs with DS = ES = SS (the data segment) and every pointer is an
// offset into that segment whose upper half is zero, so a pointer's low 16
// bits are what DOS wants in DX, SI or DI. DOS reports failure with the
// carry flag and leaves its error code in AX.
#include <cstddef>
#include <cstdint>

#include "platform/heap.h"
#include "platform/int21/int21.h"
#include "platform/platform.h"

// Laid down by the linker script and the entry routine.
extern "C" {
extern uint8_t __dos_static_end[];
uint16_t __dos_psp = 0;
uint32_t __dos_segment_top = 0;
}

namespace dosrt::platform {

namespace {

// DOS's canonical names fit in 128 bytes, the terminating zero included.
constexpr uint16_t TRUENAME_SIZE = 128;

uint8_t far_byte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  // FS is free: compiled code never touches it, so nothing is to restore.
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

uint16_t far_word(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(far_byte(segment, offset) |
                               (far_byte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

// A string's offset in the data segment, for DX, SI or DI.
uint16_t near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

bool truename(const char* path, char* canonical) {
  uint16_t ax = 0x6000;
  uint32_t si = near(path);
  uint32_t di = near(canonical);
  bool carry;
  // Not every DOS is documented to keep SI and DI: take them as changed.
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+S"(si), "+D"(di) : : "memory");
  return !carry;
}

}  // namespace

uint16_t create_file(const char* path, uint16_t attribute, int16_t* handle) {
  uint16_t ax = 0x3C00;
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax)
               : "c"(attribute), "d"(static_cast<uint32_t>(near(path)))
               : "memory");
  if (carry) return ax;
  *handle = static_cast<int16_t>(ax);
  return 0;
}

uint16_t open_file(const char* path, uint8_t access, int16_t* handle) {
  uint16_t ax = static_cast<uint16_t>(0x3D00 | access);
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax)
               : "d"(static_cast<uint32_t>(near(path)))
               : "memory");
  if (carry) return ax;
  *handle = static_cast<int16_t>(ax);
  return 0;
}

uint16_t close_handle(int16_t handle) {
  uint16_t ax = 0x3E00;
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "b"(handle) : "memory");
  return carry ? ax : 0;
}

uint16_t read_handle(int16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  uint16_t ax = 0x3F00;
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax)
               : "b"(handle), "c"(count), "d"(static_cast<uint32_t>(near(buffer)))
               : "memory");
  *done = carry ? 0 : ax;
  return carry ? ax : 0;
}

uint16_t write_handle(int16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  uint16_t ax = 0x4000;
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax)
               : "b"(handle), "c"(count), "d"(static_cast<uint32_t>(near(buffer)))
               : "memory");
  *done = carry ? 0 : ax;
  return carry ? ax : 0;
}

uint16_t seek_handle(int16_t handle, int32_t offset, uint8_t origin, int32_t* position) {
  uint16_t ax = static_cast<uint16_t>(0x4200 | origin);
  uint16_t dx = static_cast<uint16_t>(offset);
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax), "+d"(dx)
               : "b"(handle), "c"(static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16))
               : "memory");
  if (carry) return ax;
  *position = static_cast<int32_t>((static_cast<uint32_t>(dx) << 16) | ax);
  return 0;
}

uint16_t get_attributes(const char* path, uint16_t* attributes) {
  uint16_t ax = 0x4300;
  uint16_t cx;
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax), "=c"(cx)
               : "d"(static_cast<uint32_t>(near(path)))
               : "memory");
  if (carry) return ax;
  *attributes = cx;
  return 0;
}

uint16_t device_info(int16_t handle, uint16_t* info) {
  uint16_t ax = 0x4400;
  uint16_t dx;
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "=d"(dx) : "b"(handle) : "memory");
  if (carry) return ax;
  *info = dx;
  return 0;
}

namespace {

// A name's character as DOS reads it: case does not count, and either slash
// separates.
char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c == '/' ? '\\' : c; }

bool same_spelling(const char* a, const char* b) {
  for (; folded(*a) == folded(*b); ++a, ++b) {
    if (*a == 0) return true;
  }
  return false;
}

}  // namespace

// DOS spells one file many ways (case, "." and "..", the current drive and
// directory); TRUENAME turns each spelling into the one canonical name. It
// came with DOS 3.0: before, the call changes nothing, and its buffers would
// compare leftover stack bytes. There the names themselves are all we have.
bool same_file(int16_t /*handle*/, const char* handle_path, const char* path) {
  if ((get_version() & 0xFF) < 3) return same_spelling(handle_path, path);
  char a[TRUENAME_SIZE];
  char b[TRUENAME_SIZE];
  if (!truename(handle_path, a) || !truename(path, b)) return false;
  for (uint16_t i = 0; i < TRUENAME_SIZE; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

void* heap_alloc(uint16_t size) { return heap::alloc(size); }

void heap_free(void* block) { heap::release(block); }

void terminate(uint8_t status) {
  uint16_t ax = static_cast<uint16_t>(0x4C00 | status);
  asm volatile("int $0x21" : : "a"(ax) : "memory");
  __builtin_unreachable();
}

uint16_t get_version() {
  uint16_t ax = 0x3000;
  // BX and CX come back with the OEM and serial numbers.
  asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx", "memory");
  return ax;
}

uint16_t psp_segment() { return __dos_psp; }

uint16_t psp_word(uint16_t offset) { return far_word(__dos_psp, offset); }

uint16_t tail_length() { return far_byte(__dos_psp, 0x80); }

uint8_t tail_byte(uint16_t index) { return far_byte(__dos_psp, static_cast<uint16_t>(0x81 + index)); }

uint8_t env_byte(uint16_t segment, uint16_t offset) { return far_byte(segment, offset); }

uint16_t data_segment() {
  uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

uint16_t static_data_size() { return near(__dos_static_end); }

void resize_block(uint16_t segment, uint16_t paragraphs) {
  uint16_t ax = 0x4A00;
  asm volatile("pushw %%es\n\tmovw %2, %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax), "+b"(paragraphs)
               : "r"(segment)
               : "cc", "memory");
}

// By the time start-up gets here the entry routine has already put the
// stack at the top of the segment, sized by the same rule, and cleared the
// zero-initialised data: compiled code cannot run before both are done.
// What is left is to give the heap the space between the static data and
// the stack.
void set_up_data_segment(uint32_t size, uint16_t stack_length) {
  uint32_t top = size < __dos_segment_top ? size : __dos_segment_top;
  uint32_t base = (static_cast<uint32_t>(near(__dos_static_end)) + 1u) & ~1u;
  uint32_t limit = top > stack_length ? top - stack_length : 0;
  heap::init(reinterpret_cast<uint8_t*>(base), static_cast<uint16_t>(limit > base ? limit - base : 0));
}

uint8_t* argument_area(uint16_t /*stack_length*/, uint16_t* room) {
  *room = int21::ARGUMENT_AREA;
  return reinterpret_cast<uint8_t*>(__dos_segment_top);
}

}  // namespace dosrt::platform
