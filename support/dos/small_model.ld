/* VS386.EXE, the small memory model: one code segment and one data segment.

   The load module holds the code from CS:0000, then, from the next paragraph (__data_para), the
   image of the data segment: 16 guard bytes at 0000h, so that no object has the null offset,
   then .rodata, .init_array and .data. .bss, the heap and the stack follow in memory only; the
   stack ends at FFFCh (a 32-bit "subl $n, %esp" from 0 would wrap). STACK_SIZE and MIN_HEAP
   come from the command line (--defsym); whether everything fits is judged after the link
   (make_exe), which says by how much. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS {
  .text 0 : AT(0) { KEEP(*(.text.start)) *(.text .text.*) }
  __code_end = .;
  __data_para = (__code_end + 15) / 16;
  .rodata 0x10 : AT(__data_para * 16 + 0x10) { *(.rodata .rodata.*) }
  /* Each section's load address follows its offset in the data segment, whatever the
     alignment, so that the file holds the segment's bytes exactly where DS sees them. */
  .init_array : AT(__data_para * 16 + ADDR(.init_array)) {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*))) KEEP(*(.init_array)) KEEP(*(.ctors .ctors.*))
    __init_array_end = .;
  }
  .data : AT(__data_para * 16 + ADDR(.data)) { *(.data .data.*) }
  __data_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  __heap_start = ALIGN(16);
  __stack_top = 0xFFFC;
  __stack_size = STACK_SIZE;
  __min_heap = MIN_HEAP;
  __stack_bottom = __stack_top - STACK_SIZE;
  __heap_end = __stack_bottom;
  /* Sections the linker makes for dynamic linking and position-independent code: they must
     stay empty in this static link. */
  .got : { *(.got) *(.igot) }
  .got.plt : { *(.got.plt) *(.igot.plt) }
  .plt : { *(.plt) *(.iplt) }
  .rel.dyn : { *(.rel.*) }
  ASSERT(SIZEOF(.got) + SIZEOF(.got.plt) + SIZEOF(.plt) + SIZEOF(.rel.dyn) == 0,
         "GOT, PLT or dynamic relocations: something was compiled as position-independent code")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.lto*) }
}
