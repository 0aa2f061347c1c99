// Toolkit memory functions over the general-purpose heap.
#include "crypto/ct_memory.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Null means no hooks: each helper below then does nothing and every request is allowed. One
// pointer shared by all callers.
const CtMemoryHooks* g_hooks = 0;

bool Allowed(uint32_t size) {
  // A hook set with no allow member allows every request too.
  return !g_hooks || !g_hooks->allow || g_hooks->allow(g_hooks->context, size);
}

void Allocated(uintptr_t old, void* block, uint32_t size) {
  if (g_hooks && g_hooks->allocated)
    g_hooks->allocated(g_hooks->context, old, block, size);
}

void Freeing(void* block) {
  if (g_hooks && g_hooks->freeing) g_hooks->freeing(g_hooks->context, block);
}

}  // namespace

void CtSetMemoryHooks(const CtMemoryHooks* hooks) { g_hooks = hooks; }

void CtFill(void* dst, int byte, uint32_t n) {
  if (n == 0) return;
  memset(dst, byte, n);
  // Tells the compiler the bytes are read, so a wipe before free stays.
  __asm__ __volatile__("" : : "r"(dst) : "memory");
}

void CtCopy(void* dst, const void* src, uint32_t n) {
  if (n > 0) memcpy(dst, src, n);
}

void CtMove(void* dst, const void* src, uint32_t n) {
  if (n > 0) memmove(dst, src, n);
}

int CtCompare(const void* a, const void* b, uint32_t n) {
  if (n == 0) return 0;
  // Only memcmp's sign is kept, mapped to -1, 0 or 1.
  int c = memcmp(a, b, n);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void* CtAlloc(uint32_t n) {
  // Zero is raised to 1, so a block is never zero-sized and hooks see size 1.
  if (n == 0) n = 1;
  if (!Allowed(n)) return 0;
  void* block = malloc(n);
  if (block) Allocated(0, block, n);
  return block;
}

void* CtRealloc(void* p, uint32_t n) {
  if (!p) return CtAlloc(n);
  if (n == 0) n = 1;
  // old is kept as an integer because after a successful realloc p may be freed and must not be
  // read.
  uintptr_t old = reinterpret_cast<uintptr_t>(p);
  // A denied request skips realloc and takes the failure path, freeing p as a real failure would.
  void* block = Allowed(n) ? realloc(p, n) : 0;
  if (!block) {
    // Freed through CtFree, so the freeing hook sees p.
    CtFree(p);
    return 0;
  }
  Allocated(old, block, n);
  return block;
}

void CtFree(void* p) {
  if (!p) return;
  Freeing(p);
  free(p);
}
