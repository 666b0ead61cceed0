/* Entry of every lazy stub's first call (see lazy_module.c): r10 holds the module's
   record and r11 the stub's index. Keeps the caller's argument registers, asks
   kv_lazy_bind for the real address, and jumps there as if the stub had gone straight
   to it. */
.section .note.GNU-stack,"",@progbits
.text
.globl kv_lazy_enter
.hidden kv_lazy_enter
.type kv_lazy_enter,@function
kv_lazy_enter:
  push %rbp
  mov %rsp, %rbp
  push %rdi
  push %rsi
  push %rdx
  push %rcx
  push %r8
  push %r9
  push %rax
  push %r10
  sub $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  mov %r10, %rdi
  mov %r11d, %esi
  call kv_lazy_bind
  mov %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  add $128, %rsp
  pop %r10
  pop %rax
  pop %r9
  pop %r8
  pop %rcx
  pop %rdx
  pop %rsi
  pop %rdi
  pop %rbp
  jmp *%r11
.size kv_lazy_enter,.-kv_lazy_enter
