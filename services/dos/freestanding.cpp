// freestanding.cpp: the few C library functions the compiler calls.
//
// There is no C library under the DOS build. Block copies and fills use
// string instructions with 32-bit addresses (ESI, EDI, ECX), which reach
// past 64 KB in unreal mode; the compiler is told never to inline its own,
// whose 16-bit forms would wrap. The lattice's wave table needs sin and
// round, which the x87 provides.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    size_t words = n / 4, bytes = n % 4;
    asm volatile("rep movsl (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(src), "+c"(words) : : "memory");
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(src), "+c"(bytes) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    if (dst <= src || static_cast<const uint8_t*>(src) + n <= dst) return memcpy(dst, src, n);
    void* d = static_cast<uint8_t*>(dst) + n - 1;  // overlapping, upward: copy from the end
    const void* s = static_cast<const uint8_t*>(src) + n - 1;
    asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    uint32_t v = uint8_t(c) * 0x01010101u;
    size_t words = n / 4, bytes = n % 4;
    asm volatile("rep stosl %%eax, %%es:(%%edi)" : "+D"(d), "+c"(words) : "a"(v) : "memory");
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(bytes) : "a"(v) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t *p = static_cast<const uint8_t*>(a), *q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

double sin(double x) {
    double r;
    asm("fsin" : "=t"(r) : "0"(x));
    return r;
}

// Halves away from zero.
double round(double x) {
    double t = double(int64_t(x));  // toward zero
    if (x - t >= 0.5) return t + 1;
    if (t - x >= 0.5) return t - 1;
    return t;
}
}
