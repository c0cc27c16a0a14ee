// Real-mode entry of the DOS executable. DOS jumps here with DS = ES = the
// PSP and CS = the first paragraph of the load image. The data segment is
// the paragraph right after the code (the linker script places it there), so
// no relocation is needed: DS = CS + the code's paragraphs.
//
// Before any compiled code runs this routine
//   - sets DS = ES = SS = the data segment, which compiled code assumes;
//   - puts the stack at the top of the data segment, the smaller of 64 KiB
//     and what the memory block holds from the data segment on, below the
//     argument area that start-up fills with the argument strings;
//   - zeroes the upper half of ESP, since compiled code addresses the stack
//     through ESP;
//   - clears the zero-initialised data, which DOS leaves as it found it;
//   - records the PSP segment and the top of the segment for the provider.
#include "platform/int21.h"

        .code16
        .section .text.entry, "ax"
        .globl  _start
_start:
        cld
        movw    %ds, %bx                        // the PSP
        movw    %cs, %ax
        addw    $__dos_code_paragraphs, %ax     // the data segment
        movw    %es:2, %cx                      // segment past the memory block
        subw    %ax, %cx                        // paragraphs from the data segment on
        movl    $0x10000, %edx
        cmpw    $0x1000, %cx
        jae     1f
        movzwl  %cx, %edx
        shll    $4, %edx
1:
        cli
        movw    %ax, %ss
        movl    %edx, %esp
        subl    $DOSRT_ARGUMENT_AREA, %esp
        sti
        movw    %ax, %ds
        movw    %ax, %es

        movw    $__dos_bss_start, %di
        movw    $__dos_bss_end, %cx
        subw    %di, %cx
        xorw    %ax, %ax
        rep stosb

        movw    %bx, __dos_psp
        movl    %edx, __dos_segment_top
        xorl    %ebp, %ebp
        calll   _ZN5dosrt8_startupEv
        // _startup never returns; should it ever, end with a failure status.
        movw    $0x4CFF, %ax
        int     $0x21
