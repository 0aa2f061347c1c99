// Toolkit memory functions: all toolkit memory goes through these.
#ifndef QLM_CRYPTO_CT_MEMORY_H
#define QLM_CRYPTO_CT_MEMORY_H

#include <stdint.h>

// Sets n bytes to byte. The store is never optimised away, so it can wipe
// a block right before it is freed.
void CtFill(void* dst, int byte, uint32_t n);
// Copies n bytes front to back; the buffers must not overlap.
void CtCopy(void* dst, const void* src, uint32_t n);
// Copies n bytes; the buffers may overlap.
void CtMove(void* dst, const void* src, uint32_t n);
// Compares n bytes as unsigned values: -1 if a sorts first, 1 if b does,
// 0 if equal or n = 0.
int CtCompare(const void* a, const void* b, uint32_t n);
// Allocates n bytes (1 if n = 0); null on failure.
void* CtAlloc(uint32_t n);
// p null: CtAlloc(n). Otherwise resizes p to n bytes (1 if n = 0); when
// that fails, frees p and returns null.
void* CtRealloc(void* p, uint32_t n);
// Frees p; null is ignored.
void CtFree(void* p);

// Test seam: observers of the toolkit's heap traffic. Null members are
// skipped. With no hooks installed (the default) the functions above go
// straight to the heap.
struct CtMemoryHooks {
  // Asked before every CtAlloc and CtRealloc; returning 0 makes it fail.
  int (*allow)(void* context, uint32_t size);
  // After a successful CtAlloc (old 0) or CtRealloc (old = the address p
  // had, which may no longer be dereferenced).
  void (*allocated)(void* context, uintptr_t old, void* block, uint32_t size);
  // Right before CtFree, or a failing CtRealloc, frees block.
  void (*freeing)(void* context, void* block);
  void* context;
};

// Installs hooks (null removes them). Tests only.
void CtSetMemoryHooks(const CtMemoryHooks* hooks);

#endif
