// The parts of a DOS process image that the hosted builds (Linux, Windows)
// model alike: the version DOS reports, the PSP's words, and a data segment
// of at most 64 KiB that holds the static data, the heap and the stack. One
// model for both, so that both builds meet the same limits as DOS.
#include <cstdint>

#include "platform/heap.h"
#include "platform/platform.h"

namespace dosrt::platform {

namespace {

constexpr uint16_t DOS_VERSION = 0x0005;  // 5.0
constexpr uint16_t PSP_SEGMENT = 0x0800;
constexpr uint16_t ENV_SEGMENT = 0x0700;
constexpr uint16_t DATA_SEGMENT = 0x0A00;
constexpr uint16_t MEMORY_END = 0xA000;  // 640 KiB of conventional memory
// What the DOS build's tables, messages and frame variables take.
constexpr uint16_t STATIC_DATA = 0x0800;
// Start-up's own frames sit below the argument area on the stack.
constexpr uint16_t FRAME_RESERVE = 0x0200;

alignas(16) uint8_t data_segment_memory[0x10000];
uint32_t segment_size = sizeof data_segment_memory;

}  // namespace

uint16_t get_version() { return DOS_VERSION; }

uint16_t psp_segment() { return PSP_SEGMENT; }

uint16_t psp_word(uint16_t offset) {
  switch (offset) {
    case 0x02:
      return MEMORY_END;
    case 0x2C:
      return ENV_SEGMENT;
    default:
      return 0;
  }
}

uint16_t data_segment() { return DATA_SEGMENT; }

uint16_t static_data_size() { return STATIC_DATA; }

void resize_block(uint16_t /*segment*/, uint16_t /*paragraphs*/) {}

void set_up_data_segment(uint32_t size, uint16_t stack_length) {
  if (size > sizeof data_segment_memory) size = sizeof data_segment_memory;
  segment_size = size;
  __builtin_memset(data_segment_memory, 0, size);
  uint32_t heap_end = size > stack_length ? size - stack_length : 0;
  heap::init(data_segment_memory + STATIC_DATA,
             static_cast<uint16_t>(heap_end > STATIC_DATA ? heap_end - STATIC_DATA : 0));
}

uint8_t* argument_area(uint16_t stack_length, uint16_t* room) {
  *room = stack_length > FRAME_RESERVE ? static_cast<uint16_t>(stack_length - FRAME_RESERVE) : 0;
  return data_segment_memory + segment_size;
}

// The stream buffers come from the modelled segment, as on DOS: what start-up
// leaves for the heap bounds them, and a request beyond it fails.
void* heap_alloc(uint16_t size) { return heap::alloc(size); }

void heap_free(void* block) { heap::release(block); }

}  // namespace dosrt::platform
