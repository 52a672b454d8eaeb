# The front of the DOS program as it lies on disk: the program's code
# segment is stored packed (tools/dos_pack.cc), and this unpacks it into the
# segment above the 64 KiB data segment, then jumps to its start with the
# registers DOS gave (DS = ES = the program segment prefix, SS:SP the data
# segment's stack). 8086 instructions only, so that the start-up's 80386
# check can speak on any machine.
#
# The packed stream: a flag byte, then for each of its 8 bits (lowest first)
# either a literal byte (bit 1) or a match word (bit 0): the low 12 bits are
# the distance back less 1, the high 4 bits the length less 3.
  .code16
  .text
  .globl _start
_start:
  jmp 1f
packed_bytes:                    # written by the packer
  .word 0
1:
  pushw %es
  pushw %ds
  movw %ss, %ax
  addw $0x1000, %ax
  movw %ax, %es                  # the unpacked code's segment
  pushw %cs
  popw %ds
  movw $packed, %si
  movw %si, %bp
  addw packed_bytes, %bp         # the end of the stream
  xorw %di, %di
  cld
flags:
  cmpw %bp, %si
  jae done
  lodsb
  movb %al, %dl
  movb $8, %dh
bit:
  cmpw %bp, %si
  jae done
  shrb $1, %dl
  jnc match
  movsb
  jmp next
match:
  lodsw
  movw %ax, %bx
  andw $0x0FFF, %bx
  movb $12, %cl
  shrw %cl, %ax
  addw $3, %ax
  movw %ax, %cx
  pushw %si
  pushw %ds
  movw %di, %si
  subw %bx, %si
  decw %si
  pushw %es
  popw %ds
  rep movsb
  popw %ds
  popw %si
next:
  decb %dh
  jnz bit
  jmp flags
done:
  popw %ds
  popw %es
  movw %ss, %ax
  addw $0x1000, %ax
  pushw %ax
  xorw %ax, %ax
  pushw %ax
  lret
  .balign 2
packed:

  .section .note.GNU-stack, "", %progbits
