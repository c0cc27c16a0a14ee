/*
 * DOSCOPY.EXE: an MZ executable of the small model, laid out and given its
 * header by this script alone.
 *
 *   file offset 0      the 32-byte MZ header, no relocations
 *   file offset 0x20   the code segment: CS = the load segment, offsets from 0
 *   after the code     the data segment, at the next paragraph: read-only
 *                      data, then initialised data; zero-initialised data
 *                      and the stack follow in memory only
 *
 * Code and data each start at offset 0 of their own segment. The entry
 * routine finds the data segment as CS + __dos_code_paragraphs.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The smallest block DOS may start us in: room for the zero-initialised
   data, the 4 KiB stack start-up asks for and the argument area on top. */
__dos_stack_reserve = 0x1000 + 0x400;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                  /* "MZ" */
    SHORT(__dos_file_size % 512)                   /* bytes in the last page */
    SHORT((__dos_file_size + 511) / 512)           /* pages of 512 bytes */
    SHORT(0)                                       /* relocation entries */
    SHORT(2)                                       /* header paragraphs */
    SHORT(__dos_min_paragraphs)                    /* extra memory needed */
    SHORT(0xFFFF)                                  /* extra memory wanted */
    SHORT(__dos_code_paragraphs)                   /* SS, from the load segment */
    SHORT(__dos_initial_sp)                        /* SP */
    SHORT(0)                                       /* checksum */
    SHORT(_start)                                  /* IP */
    SHORT(0)                                       /* CS, from the load segment */
    SHORT(0x1C)                                    /* relocation table offset */
    SHORT(0)                                       /* overlay number */
    LONG(0)                                        /* up to a paragraph */
  }

  .text 0 : AT(0x20)
  {
    *(.text.entry)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __dos_code_paragraphs = SIZEOF(.text) / 16;

  .data 0 : AT(0x20 + SIZEOF(.text))
  {
    /* No object may sit at offset 0: its address would be the null pointer. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(2);
  }
  __dos_image_data = SIZEOF(.data);

  .bss __dos_image_data (NOLOAD) : AT(0x20 + SIZEOF(.text) + SIZEOF(.data))
  {
    __dos_bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __dos_bss_end = .;
  }
  __dos_static_end = __dos_bss_end;

  __dos_file_size = 0x20 + SIZEOF(.text) + SIZEOF(.data);
  __dos_min_paragraphs = (__dos_bss_end - __dos_image_data + __dos_stack_reserve + 15) / 16 + 1;
  __dos_initial_sp = __dos_bss_end + 0x200;

  /DISCARD/ :
  {
    *(.comment) *(.note .note.*) *(.eh_frame) *(.eh_frame_hdr)
  }

  /* Nothing may need running before _startup, and nothing may be lost. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in the DOS build")
  ASSERT(__dos_static_end + __dos_stack_reserve <= 0x10000, "static data leave no room for the stack")
  ASSERT(SIZEOF(.text) <= 0x10000, "code exceeds one segment")
}
