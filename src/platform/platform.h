// The DOS services the runtime stands on. Every call that DOS reports with the
// carry flag returns 0 on success or the DOS error code on failure; results
// come back through the pointer arguments. One provider is linked in: POSIX
// for the Linux build, INT 21h for DOS, Win32 for Windows, a recording fake
// for unit tests.
#pragma once

#include <cstdint>

namespace dosrt::platform {

// The DOS error codes that the services report, and the attribute bits.
namespace dos {
inline constexpr uint16_t INVALID_FUNCTION = 1;
inline constexpr uint16_t FILE_NOT_FOUND = 2;
inline constexpr uint16_t PATH_NOT_FOUND = 3;
inline constexpr uint16_t TOO_MANY_OPEN = 4;
inline constexpr uint16_t ACCESS_DENIED = 5;
inline constexpr uint16_t INVALID_HANDLE = 6;
inline constexpr uint16_t INVALID_ACCESS = 12;
inline constexpr uint16_t SEEK_ERROR = 25;
inline constexpr uint16_t READ_FAULT = 30;
inline constexpr uint16_t GENERAL_FAILURE = 31;

inline constexpr uint16_t ATTR_READ_ONLY = 0x01;
inline constexpr uint16_t ATTR_HIDDEN = 0x02;
inline constexpr uint16_t ATTR_SYSTEM = 0x04;
inline constexpr uint16_t ATTR_DIRECTORY = 0x10;
inline constexpr uint16_t ATTR_ARCHIVE = 0x20;

// The access an open asks for (3Dh), and where a seek counts from (42h).
inline constexpr uint8_t ACCESS_READ = 0;
inline constexpr uint8_t ACCESS_WRITE = 1;
inline constexpr uint8_t ACCESS_BOTH = 2;
inline constexpr uint8_t ORIGIN_START = 0;
inline constexpr uint8_t ORIGIN_HERE = 1;
inline constexpr uint8_t ORIGIN_END = 2;

// Bits of the device information (44h/00).
inline constexpr uint16_t INFO_DEVICE = 0x80;          // a character device, not a file
inline constexpr uint16_t INFO_CONSOLE_INPUT = 0x01;   // of a device: the standard input
inline constexpr uint16_t INFO_CONSOLE_OUTPUT = 0x02;  // of a device: the standard output
}  // namespace dos

// Whether the provider linked in stands over a hosted system (Linux,
// Windows), which can tell when a read would wait. DOS takes every call as
// it comes, and the DOS build does not ask.
#ifdef DOSCOPY_DOS
inline constexpr bool HOSTED = false;
#else
inline constexpr bool HOSTED = true;
#endif

// The handles a process has, as DOS gives every program: 0 to 4 are its
// standard devices, the rest are for the files it opens.
inline constexpr int16_t HANDLES = 20;

// What a process writes to handle 2 before it ends with status 3 when it
// cannot start: start-up, and a provider that cannot build the process image.
inline constexpr char ABNORMAL_TERMINATION[] = "Abnormal program termination\r\n";
inline constexpr uint8_t STATUS_ABNORMAL = 3;

// The status a hosted provider ends with in place of 0 when bytes it had
// gathered could not be written at exit: a copy that started and failed.
inline constexpr uint8_t STATUS_FAILED = 255;

uint16_t create_file(const char* path, uint16_t attribute, int16_t* handle);  // 3Ch
uint16_t open_file(const char* path, uint8_t access, int16_t* handle);        // 3Dh
uint16_t close_handle(int16_t handle);                                        // 3Eh
uint16_t read_handle(int16_t handle, void* buffer, uint16_t count,
                     uint16_t* done);                                         // 3Fh
// A count of 0 sets the file's length to the current position.
uint16_t write_handle(int16_t handle, const void* buffer, uint16_t count,
                      uint16_t* done);                                        // 40h
// Where a provider that gathers writes (Linux, Windows) will put the next
// bytes written to `handle`, when at least `size` bytes of room are there:
// a caller may build its next writes in place, one behind the other, and
// each write that follows, handed the place where the one before it ended,
// takes its bytes without copying them, while they stay within `size`.
// Bytes put there count only once written; any other call in between may
// reuse the room. Null where there is no such room. (A text write asks
// where it stages pieces by blocks; the DOS build does not, and has no
// provider of it.)
uint8_t* write_room(int16_t handle, uint16_t size);
// Where a provider that reads ahead (Linux, Windows) already holds the next
// `size` bytes to be read from `handle`: a caller may look at them there,
// and the read that follows, handed that very place, takes them without
// copying them. Null where it does not hold them all. (A text read asks,
// so that it drops CRs on the way to its buffer, where the DOS build reads
// into the buffer and drops them there.)
const uint8_t* read_view(int16_t handle, uint16_t size);
// Whether the next read of `handle` would keep the program waiting, because
// its source (a pipe, a FIFO, a device) has nothing more yet. (A text read
// asks before it looks one byte past a CR, so that what it has is not held
// back while the source waits; the DOS build does not ask, and has no
// provider of it.)
bool read_would_wait(int16_t handle);
uint16_t seek_handle(int16_t handle, int32_t offset, uint8_t origin,
                     int32_t* position);                                      // 42h
uint16_t get_attributes(const char* path, uint16_t* attributes);              // 43h/00
uint16_t device_info(int16_t handle, uint16_t* info);                         // 44h/00

// True when `path` names the very file open on `handle` (opened as
// `handle_path`), however it is spelled: links, aliases, relative names.
bool same_file(int16_t handle, const char* handle_path, const char* path);

// The heap the stream buffers come from; a request can fail (null).
void* heap_alloc(uint16_t size);
void heap_free(void* block);

[[noreturn]] void terminate(uint8_t status);                                  // 4Ch

}  // namespace dosrt::platform

// --- The process image: what DOS hands a program when it starts. ---------

namespace dosrt::platform {

uint16_t get_version();                  // 30h: low byte major, high byte minor
uint16_t psp_segment();
uint16_t psp_word(uint16_t offset);      // words of the PSP: 0x02, 0x2C
uint16_t tail_length();                  // PSP byte 0x80 (wider where the host allows)
uint8_t tail_byte(uint16_t index);       // PSP byte 0x81 + index; index == length is the CR
uint8_t env_byte(uint16_t segment, uint16_t offset);
uint16_t data_segment();                 // paragraph where static data begins
uint16_t static_data_size();             // bytes of static data, zero-initialised part included
void resize_block(uint16_t segment, uint16_t paragraphs);  // 4Ah, result not examined
// Gives the data segment `size` bytes (65536 at most): the stack moves to its
// top, zero-initialised data is cleared and the heap spans what lies between.
void set_up_data_segment(uint32_t size, uint16_t stack_length);
// The top of the stack, where the argument strings and vector go, and how
// many bytes below it they may take.
uint8_t* argument_area(uint16_t stack_length, uint16_t* room);

}  // namespace dosrt::platform
