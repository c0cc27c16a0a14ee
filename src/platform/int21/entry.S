// Real-mode entry of the DOS executable. DOS jumps here with DS = ES = the
// PSP and CS = the first paragraph of the load image. The data segment is
// the paragraph right after the code (the linker script places it there), so
// no relocation is needed: DS = CS + the code's paragraphs.
//
// Before any compiled code runs this routine
//   - sets DS = ES = SS = the data segment, which compiled code assumes;
//   - puts the stack at the top of the data segment, which start-up will
//     size from the memory block, _stklen and _heaplen, below the argument
//     area that start-up fills with the argument strings;
//   - zeroes the upper half of ESP, since compiled code addresses the stack
//     through ESP;
//   - clears the zero-initialised data, which DOS leaves as it found it;
//   - records the PSP segment and the top of the segment for the provider.
#include "process/data_segment.h"
#include "platform/int21/int21.h"

        .code16
        .section .text.entry, "ax"
        .globl  _start
_start:
        cld
        movw    %ds, %bx                        // the PSP
        movw    %cs, %ax
        addw    $__dos_code_paragraphs, %ax     // the data segment
        movw    %es:2, %si                      // segment past the memory block
        subw    %ax, %si                        // paragraphs from the data segment on
        movw    %ax, %ds
        movw    %ax, %es

        // Until SS moves, interrupts use the stack DOS set up from the MZ
        // header, which lies above the zero-initialised data.
        movw    $__dos_bss_start, %di
        movw    $__dos_bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        // The data segment's paragraphs, chosen as start-up will choose
        // them: with no heap length, all of the block up to 64 KiB;
        // otherwise static data, stack and heap. A layout that start-up
        // will refuse keeps the first choice: start-up ends the process.
        movw    $DOSRT_SEGMENT_PARAGRAPHS, %dx
        cmpw    %dx, %si
        jae     1f
        movw    %si, %dx
1:
        movw    DOSRT_HEAPLEN_SYMBOL, %cx
        jcxz    3f
        movw    DOSRT_STKLEN_SYMBOL, %ax
        cmpw    $DOSRT_MIN_STACK, %ax
        jae     2f
        movw    $DOSRT_MIN_STACK, %ax
2:
        addw    $__dos_static_end, %ax
        jc      3f
        addw    %cx, %ax
        jc      3f
        shrw    $4, %ax
        incw    %ax
        cmpw    %si, %ax
        ja      3f
        movw    %ax, %dx
3:
        movzwl  %dx, %edx
        shll    $4, %edx                        // the top of the data segment

        movw    %ds, %ax
        cli
        movw    %ax, %ss
        movl    %edx, %esp
        subl    $DOSRT_ARGUMENT_AREA, %esp
        sti

        movw    %bx, __dos_psp
        movl    %edx, __dos_segment_top
        xorl    %ebp, %ebp
        calll   DOSRT_STARTUP_SYMBOL
        // _startup never returns; should it ever, end with a failure status.
        movw    $0x4CFF, %ax
        int     $0x21
