// The built-in network image, placed in read-only data.
// TEVO_NET_IMAGE is the quoted path of the image file.
// Windows objects (PE/COFF) name their read-only data .rdata and have no
// GNU-stack note; the symbols are the same (no leading underscore on x86-64).
#ifdef _WIN32
        .section .rdata,"dr"
#else
        .section .rodata
#endif
        .balign 64
        .globl tevo_builtin_net_begin
tevo_builtin_net_begin:
        .incbin TEVO_NET_IMAGE
        .globl tevo_builtin_net_end
tevo_builtin_net_end:
#ifndef _WIN32
        .section .note.GNU-stack,"",@progbits
#endif
