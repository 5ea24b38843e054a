#include "tests/support/win32/delphi_call.h"

#include <xmmintrin.h>

#include <ios>

namespace bvm::test {
namespace {

constexpr uint16_t kX87Flags = 0x003F;
// Inexact, underflow and denormal operand: the same bits in the x87's status
// word and in MXCSR.
constexpr uint16_t kMaskedFlags = 0x0020 | 0x0010 | 0x0002;

}  // namespace

TFloatState CurrentFloatState() {
    uint16_t control, status;
    asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control), "=m"(status));
    return {control, static_cast<uint16_t>(status & kX87Flags), _mm_getcsr()};
}

void RaiseMaskedFlags() {
    std::fenv_t x87;
    asm volatile("fnstenv %0" : "=m"(x87));
    x87.__status_word = static_cast<uint16_t>(x87.__status_word | kMaskedFlags);
    asm volatile("fldenv %0" : : "m"(x87));
    _mm_setcsr(_mm_getcsr() | kMaskedFlags);
}

void PrintTo(const TFloatState& state, std::ostream* out) {
    *out << std::hex << "x87 control " << state.X87Control << ", x87 flags " << state.X87Flags << ", MXCSR "
         << state.Sse;
}

}  // namespace bvm::test

#if defined(__i386__)

// uint32_t bvmCallOnMisalignedStack(function, arguments, count, brokeContract):
// the callee must leave ESP where it was before the arguments were pushed,
// and EBX, ESI and EDI as they were; EBP it must keep or this frame is lost.
asm(R"(
    .text
    .globl _bvmCallOnMisalignedStack
_bvmCallOnMisalignedStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    # Down to a multiple of 16, then so far below it that the stack is
    # 4 bytes past a multiple of 16 once the arguments are pushed.
    leal 4(,%ecx,4), %eax
    negl %eax
    andl $15, %eax
    andl $-16, %esp
    subl %eax, %esp
    movl %esp, %edi
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl $0xBAD0C0DE, %ecx
    movl $0x0B0B0B0B, %ebx
    movl $0x51515151, %esi
    call *8(%ebp)
    xorl %ecx, %ecx
    xorl %edx, %edx
    cmpl %edi, %esp
    setne %cl
    cmpl $0x0B0B0B0B, %ebx
    setne %dl
    orl %edx, %ecx
    cmpl $0x51515151, %esi
    setne %dl
    orl %edx, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

extern "C" uint32_t bvmCallOnMisalignedStack(const void* function, const uint32_t* arguments, uint32_t count,
                                             uint32_t* brokeContract);

namespace bvm::test {

TStackCall CallOnMisalignedStack(const void* function, std::initializer_list<uint32_t> arguments) {
    uint32_t broke = 1;
    const uint32_t result =
        bvmCallOnMisalignedStack(function, std::data(arguments), static_cast<uint32_t>(arguments.size()), &broke);
    return {result, broke == 0};
}

}  // namespace bvm::test

#endif
