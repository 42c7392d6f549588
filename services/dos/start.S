// start.S: a program of the show as a DOS executable starts here.
//
// DOS loads the image at the segment after the program's PSP, with CS:IP and
// SS:SP from the header (dos.ld writes it) and DS = ES = the PSP. The
// start-up gives back the memory the program does not use, so the launcher
// leaves the rest to the parts it starts; refuses to run in virtual 8086
// mode (EMM386, a Windows DOS box), where unreal mode is impossible; enters
// unreal mode, so that DS and ES reach all memory through 32-bit offsets
// from the image; clears the BSS and calls main. The C++ code runs with
// CS = DS = ES = SS = the image's segment and treats offsets as flat pointers.
//
// The functions here are called from code compiled with -m16: calls push a
// 32-bit return address and the arguments sit on the stack in 32-bit slots.
    .code16gcc
    .section .start, "ax"
    .globl _start
_start:
    cli
    cld
    movw %es, %cs:PspSegment
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %ss
    movl $__stack_top, %esp
    sti

    // The 80386 is the least this runs on; in virtual 8086 mode the
    // protected-mode switch below would fault.
    smsw %ax
    testb $1, %al
    jz 1f
    movw $V86Message, %dx
    jmp refuse
1:
    // Keep only the PSP, the image, the stack and the BSS.
    movw %cs:PspSegment, %es
    movl $__memory_end + 15, %ebx
    shrl $4, %ebx
    addw $0x10, %bx
    movb $0x4a, %ah
    int $0x21
    jnc 2f
    movw $MemoryMessage, %dx
    jmp refuse
2:
    // Unreal mode: load DS and ES once in protected mode with a 4 GB limit,
    // then go back; the limit stays when real mode loads them again.
    xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    movl %eax, ImageBase
    addl $Gdt, %eax
    movl %eax, GdtPointer + 2
    cli
    lgdtl GdtPointer
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 3f
3:
    movw $8, %bx
    movw %bx, %ds
    movw %bx, %es
    andb $0xfe, %al
    movl %eax, %cr0
    jmp 4f
4:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    sti

    // Clear the BSS (it may reach past 64 KB).
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorb %al, %al
    rep stosb %al, %es:(%edi)

    movl $0xa0000, %eax
    subl ImageBase, %eax
    movl %eax, VideoMemory

    call main
    movb $0x4c, %ah
    int $0x21

// One line on standard error and status 1. DX: the '$'-ended message.
refuse:
    movw %cs, %ax
    movw %ax, %ds
    movw $0x4001, %ax  // write, handle 2 (standard error); CX = length
    movw %dx, %si
    xorw %cx, %cx
5:  cmpb $'$', (%si)
    je 6f
    incw %si
    incw %cx
    jmp 5b
6:  movw $2, %bx
    int $0x21
    movw $0x4c01, %ax
    int $0x21

// int dos_exec(const char* path, ExecBlock* block): DOS EXEC (4B00h).
// Returns 0, or the DOS error code. DOS 2 loses SS:SP across EXEC, so they
// are kept where CS reaches them.
    .text
    .globl dos_exec
dos_exec:
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl %ebp
    movl 20(%esp), %edx
    movl 24(%esp), %ebx
    movw %ss, %cs:SavedSs
    movl %esp, %cs:SavedEsp
    movw $0x4b00, %ax
    int $0x21
    cli
    movw %cs:SavedSs, %ss
    movl %cs:SavedEsp, %esp
    sti
    movw %cs, %cx
    movw %cx, %ds
    movw %cx, %es
    movzwl %ax, %eax
    jc 7f
    xorl %eax, %eax
7:  popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    ret

    .data
    .globl PspSegment, ImageBase
    .balign 8
// Entry 1: data, base 0, limit 4 GB (page granular), writable.
Gdt:
    .quad 0
    .quad 0x00cf92000000ffff
GdtPointer:
    .word 15
    .long 0
ImageBase:
    .long 0
PspSegment:
    .word 0
SavedSs:
    .word 0
SavedEsp:
    .long 0
V86Message:
    .ascii "KORVALIN: needs real mode; it cannot run under EMM386 or in a Windows DOS box\r\n$"
MemoryMessage:
    .ascii "KORVALIN: not enough memory\r\n$"

    .section .note.GNU-stack, "", @progbits
