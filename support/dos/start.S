// Start-up of VS386.EXE (small model). DOS enters with CS:IP and SS:SP from the MZ header and
// DS = ES = the PSP's segment. Everything up to the processor check is 8086 code, so that an
// older PC gets a message instead of a crash.
    .section .text.start,"ax",@progbits
    .code16
    .globl _start
_start:
    cld
    movw %ds, %bx               // the PSP's segment
    movw %ss, %ax
    movw %ax, %ds               // the data segment from here on: DS = ES = SS
    movw %ax, %es
    movw %bx, dos_psp_segment   // in .data, which the clearing of .bss leaves alone
    // A 386 lets FLAGS bits 12-15 be both cleared and set in real mode; an 8086 keeps them
    // set, a 286 keeps them clear.
    pushfw
    popw %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0xF000, %ax
    jnz 1f
    orw $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0xF000, %ax
    jz 1f
    // DOS 3.0 or later: the program's path in the environment, fail on a critical error,
    // extended error information.
    movw $0x3000, %ax
    int $0x21
    cmpb $3, %al
    jae 2f
    movw $needs_dos3, %dx
    jmp 3f
1:  movw $needs_386, %dx
3:  movb $0x09, %ah
    int $0x21
    movw $0x4C00, %ax           // return code 0, as after every run
    int $0x21

    .code16gcc
2:  movzwl %sp, %esp            // the upper half of ESP is not ours in real mode
    xorl %ebp, %ebp
    movl $__bss_start, %edi     // clear .bss (ES:DI, CX)
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    // Paint the stack below the start-up frame: the runtime finds the deepest point reached,
    // and an overflow, by the paint that is gone.
    movl $__stack_bottom, %edi
    movl %esp, %ecx
    subl $64, %ecx
    subl %edi, %ecx
    movb $0xA5, %al
    rep stosb
    movl $__init_array_start, %esi  // static constructors
4:  cmpl $__init_array_end, %esi
    jae 5f
    pushl %esi
    calll *(%esi)
    popl %esi
    addl $4, %esi
    jmp 4b
5:  pushl $0                    // argv
    pushl $0                    // argc
    xorl %eax, %eax             // the same in registers, where the build passes arguments so
    xorl %edx, %edx
    calll main
    movw $0x4C00, %ax
    int $0x21

// INT 24h handler of the file operations: every critical error is answered "fail" (3, DOS 3.0
// and later), so the DOS call returns an error and no prompt appears.
    .code16
    .globl dos_critical_error_fail
dos_critical_error_fail:
    movb $3, %al
    iret

// Moves the stack pointer to the top of the stack and calls the function there; it must not
// return. For reports made when the stack itself ran out.
    .code16gcc
    .globl dos_call_on_fresh_stack
dos_call_on_fresh_stack:
    movl 4(%esp), %eax
    movl $__stack_top, %esp
    xorl %ebp, %ebp
    calll *%eax
6:  hlt
    jmp 6b

    .section .rodata.start,"a",@progbits
needs_386:
    .ascii "VS386 needs an 80386 or later processor.\r\n$"
needs_dos3:
    .ascii "VS386 needs DOS 3.0 or later.\r\n$"

    .section .data.start,"aw",@progbits
    .globl dos_psp_segment
    .balign 2
dos_psp_segment:
    .word 0

    .section .note.GNU-stack,"",@progbits
