/* The DOS program: a 32-byte MZ header, the code in a segment of its own,
   then the data segment (constants, data, zeroed data, the stack and the
   heap, at most 64 KiB). DOS loads the header's image only, so bytes
   appended to the file behind it stay on disk. Every address is a 16-bit
   offset in its segment; neither starts at 0, so no object or function has
   the address of a null pointer. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

STACK_SIZE = 3072;  /* the deepest run measured needs under 2 KiB */

SECTIONS {
  .mz 0 : AT(0) { KEEP(*(.mz)) }
  ASSERT(SIZEOF(.mz) == 32, "the MZ header is 32 bytes")

  .text 0 : AT(32) {
    KEEP(*(.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);

  .data 0 : AT(32 + __code_bytes) {
    LONG(0) LONG(0) LONG(0) LONG(0)   /* offset 0: no object here */
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_bytes = SIZEOF(.data);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    . += STACK_SIZE;
    __stack_top = .;
    __heap_begin = .;
  }

  /* Nothing runs constructors: no object may need one. */
  .constructors (NOLOAD) : { *(.init_array* .ctors* .fini_array* .dtors*) }
  ASSERT(SIZEOF(.constructors) == 0, "no object of the DOS program may need a constructor")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

/* The heap holds the memory plan: the work area's 2514 paragraphs and the
   878 from which the plan's rule makes two buffers of 1024 bytes. */
ASSERT(__heap_begin + (2514 + 878) * 16 <= 0x10000, "the data segment leaves too little heap")
ASSERT(__code_bytes <= 0x10000, "the code is more than one segment")

/* The MZ header's fields (start.S writes them). */
__image_bytes = __code_bytes + __data_bytes;
__file_bytes = 32 + __image_bytes;
__mz_last_page = __file_bytes % 512;
__mz_pages = (__file_bytes + 511) / 512;
__mz_min_alloc = (__code_bytes + __heap_begin - __image_bytes + 15) / 16;
__mz_ss = __code_bytes / 16;
__code_paragraphs = __code_bytes / 16;
__mz_sp = __stack_top;
