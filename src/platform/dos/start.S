# The DOS program's start-up and its interrupt glue, in real-mode code.
# It is entered as DOS enters a program (from depack.S, which unpacks the
# code first): DS = ES = the program segment prefix, SS:SP from the MZ
# header, the data segment and the top of its stack. The 80386 check comes
# first, in 8086 instructions; then the data segment is set up, the Ctrl-C
# and critical-error handlers installed, and sfx_dos_main called.
  .code16

# The MZ header: the sizes cover the image only; no relocations; the
# entry at the image's start; the stack at the top of the data segment's
# stack; as much memory as DOS has (the program gives back what it does not
# use).
  .section .mz, "a"
  .ascii "MZ"
  .word __mz_last_page, __mz_pages, 0, 2, __mz_min_alloc, 0xFFFF, __mz_ss, __mz_sp, 0, 0, 0
  .word 0x1C, 0
  .fill 4, 1, 0

  .section .start, "ax"
  .globl _start
_start:
  # An 8086 or 80186 keeps FLAGS bits 12 to 15 set; an 80286 in real mode
  # keeps them clear. Only an 80386 or later can change both ways.
  pushf
  popw %ax
  movw %ax, %cx
  andw $0x0FFF, %ax
  pushw %ax
  popf
  pushf
  popw %ax
  andw $0xF000, %ax
  cmpw $0xF000, %ax
  je no_386
  orw $0xF000, %cx
  pushw %cx
  popf
  pushf
  popw %ax
  testw $0xF000, %ax
  jz no_386

  movw %es, %bx                  # the program segment prefix
  movw %ss, %dx                  # the data segment
  movw %dx, %ds
  movw %dx, %es
  movw %dx, %cs:data_segment
  cld
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movzwl %sp, %esp               # 32-bit code addresses the stack through ESP

  # Ctrl-C and Ctrl-Break: remove the output's temporary file, then the
  # previous handler ends the program as DOS ends any.
  pushw %bx
  pushw %es
  movw $0x3523, %ax
  int $0x21
  movw %bx, %cs:old_int23
  movw %es, %cs:old_int23 + 2
  popw %es
  pushw %ds
  pushw %cs
  popw %ds
  movw $0x2523, %ax
  movw $int23, %dx
  int $0x21
  popw %ds
  # A critical error fails the call (DOS 3.1 and later), so that its code
  # reaches the error table in place of "Abort, Retry, Fail?".
  movb $0x30, %ah
  int $0x21
  xchgb %al, %ah                 # AX = major * 256 + minor
  cmpw $0x030A, %ax
  jb 1f
  pushw %ds
  pushw %cs
  popw %ds
  movw $0x2524, %ax
  movw $int24, %dx
  int $0x21
  popw %ds
1:
  popw %bx

  # DosStart on the stack: psp, code segment, data segment, heap start,
  # code paragraphs.
  pushw $__code_paragraphs
  pushw $__heap_begin
  pushw %ds
  pushw %cs
  pushw %bx
  movzwl %sp, %eax
  calll sfx_dos_main
  movw $0x4C07, %ax
  int $0x21

no_386:
  pushw %cs
  popw %ds
  movw $no_386_text, %dx
  movb $0x09, %ah
  int $0x21
  movw $0x4C01, %ax
  int $0x21

no_386_text:
  .ascii "This program needs an 80386 or later.\r\n$"

data_segment:
  .word 0
old_int23:
  .word 0, 0

int23:
  pushal
  pushw %ds
  pushw %es
  movw %cs:data_segment, %ax
  movw %ax, %ds
  movw %ax, %es
  cld
  calll sfx_dos_break
  popw %es
  popw %ds
  popal
  ljmp *%cs:old_int23

int24:
  movb $3, %al
  iret

  .text
# void sfx_dos_int21(DosRegs* r): r in EAX. Loads every register of r,
# calls INT 21h and stores them back with the flags.
  .globl sfx_dos_int21
sfx_dos_int21:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  pushw %ds
  pushw %es
  pushw %ax
  movw %ax, %bp                  # BP addresses through SS, the data segment
  movw 2(%bp), %bx
  movw 4(%bp), %cx
  movw 6(%bp), %dx
  movw 8(%bp), %si
  movw 10(%bp), %di
  movw 14(%bp), %es
  pushw 12(%bp)
  movw 0(%bp), %ax
  popw %ds
  int $0x21
  pushw %ds
  pushf
  movw %sp, %bp
  movw 4(%bp), %bp               # r again
  movw %ax, 0(%bp)
  movw %bx, 2(%bp)
  movw %cx, 4(%bp)
  movw %dx, 6(%bp)
  movw %si, 8(%bp)
  movw %di, 10(%bp)
  movw %es, 14(%bp)
  popw 16(%bp)
  popw 12(%bp)
  addw $2, %sp
  popw %es
  popw %ds
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  retl

# void sfx_dos_read_far(uint8_t* out, uint32_t segment_offset, uint32_t count):
# EAX, EDX (segment in the high half), ECX. Copies from outside the data
# segment into it.
  .globl sfx_dos_read_far
sfx_dos_read_far:
  pushl %esi
  pushl %edi
  pushw %ds
  movw %ax, %di
  movw %dx, %si
  shrl $16, %edx
  movw %dx, %ds
  rep movsb
  popw %ds
  popl %edi
  popl %esi
  retl

  .section .note.GNU-stack, "", %progbits
