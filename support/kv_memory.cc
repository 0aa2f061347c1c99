// KV_Malloc, KV_Realloc, KV_Free: the general-purpose heap behind a failure hook.
#include "support/kv_memory.h"

#include <stdlib.h>

KV_AllocFailHook KV_AllocShouldFail = 0;

void* KV_Malloc(size_t bytes) {
  if (KV_AllocShouldFail && KV_AllocShouldFail(bytes)) return 0;
  return malloc(bytes);
}

void* KV_Realloc(void* block, size_t bytes) {
  if (KV_AllocShouldFail && KV_AllocShouldFail(bytes)) return 0;
  return realloc(block, bytes);
}

void KV_Free(void* block) { free(block); }
