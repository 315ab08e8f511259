# The default boot code of mbrgen's sectors; boot_code.c holds the assembled bytes.
    .code16
    .text
    .globl _start
_start:
    cli
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $0x7c00, %sp
    sti
    cld
    movw $0x7c00, %si
    movw $0x0600, %di
    movw $256, %cx
    rep movsw
    ljmp $0, $relocated
relocated:
    movb %dl, drive
    movw $0x07be, %si
    movw $4, %cx
find_active:
    cmpb $0x80, (%si)
    je found
    addw $16, %si
    loop find_active
    movw $msg_table, %si
    jmp fail
found:
    movw %si, entry
    movw $5, retries
try_lba:
    movb $0x41, %ah
    movw $0x55aa, %bx
    movb drive, %dl
    int $0x13
    jc try_chs
    cmpw $0xaa55, %bx
    jne try_chs
    testb $1, %cl
    jz try_chs
    movw entry, %si
    movl 8(%si), %eax
    movl %eax, dap_lba
    movw $dap, %si
    movb $0x42, %ah
    movb drive, %dl
    int $0x13
    jnc loaded
    jmp retry
try_chs:
    movw entry, %si
    movb 1(%si), %dh
    movw 2(%si), %cx
    movw $0x7c00, %bx
    movw $0x0201, %ax
    movb drive, %dl
    int $0x13
    jnc loaded
retry:
    xorw %ax, %ax
    movb drive, %dl
    int $0x13
    decw retries
    jnz try_lba
    movw $msg_read, %si
    jmp fail
loaded:
    cmpw $0xaa55, 0x7dfe
    movw $msg_os, %si
    jne fail
    movw entry, %si
    movb drive, %dl
    ljmp $0, $0x7c00
fail:
    lodsb
    testb %al, %al
    jz halt
    movb $0x0e, %ah
    movw $7, %bx
    int $0x10
    jmp fail
halt:
    hlt
    jmp halt

msg_table: .asciz "Invalid partition table"
msg_read:  .asciz "Error loading operating system"
msg_os:    .asciz "Missing operating system"
    .p2align 2
dap:
    .byte 0x10, 0
    .word 1
    .word 0x7c00, 0
dap_lba:
    .long 0, 0
drive:   .byte 0
    .p2align 1
entry:   .word 0
retries: .word 0
