// The built-in network image, placed in read-only data.
// TEVO_NET_IMAGE is the quoted path of the image file.
        .section .rodata
        .balign 64
        .globl tevo_builtin_net_begin
tevo_builtin_net_begin:
        .incbin TEVO_NET_IMAGE
        .globl tevo_builtin_net_end
tevo_builtin_net_end:
        .section .note.GNU-stack,"",@progbits
