#include "platform/heap.h"

namespace dosrt::platform::heap {

namespace {

// Each block starts with a word holding its length, header included; the
// low bit marks it in use. Blocks lie end to end from `base` up to `brk`.
uint8_t* base;
uint8_t* brk;
uint8_t* limit;

constexpr uint16_t IN_USE = 1;
constexpr uint16_t HEADER = 2;

uint16_t& header(uint8_t* block) { return *reinterpret_cast<uint16_t*>(block); }
uint16_t length(uint8_t* block) { return header(block) & static_cast<uint16_t>(~IN_USE); }

}  // namespace

void init(uint8_t* region, uint16_t size) {
  base = brk = region;
  limit = region + (size & ~1u);
}

void* alloc(uint16_t size) {
  if (size > 0xFFFC) return nullptr;
  uint16_t need = static_cast<uint16_t>(((size + 1u) & ~1u) + HEADER);
  for (uint8_t* block = base; block < brk; block += length(block)) {
    uint16_t have = header(block);
    if ((have & IN_USE) || have < need) continue;
    if (have - need >= 2 * HEADER) {
      header(block + need) = static_cast<uint16_t>(have - need);
      have = need;
    }
    header(block) = static_cast<uint16_t>(have | IN_USE);
    return block + HEADER;
  }
  if (static_cast<uint32_t>(limit - brk) < need) return nullptr;
  uint8_t* block = brk;
  header(block) = static_cast<uint16_t>(need | IN_USE);
  brk += need;
  return block + HEADER;
}

void release(void* p) {
  if (p == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(p) - HEADER;
  uint16_t merged = length(block);
  while (block + merged < brk && !(header(block + merged) & IN_USE)) merged += length(block + merged);
  if (block + merged == brk) {
    brk = block;
  } else {
    header(block) = merged;
  }
}

}  // namespace dosrt::platform::heap
