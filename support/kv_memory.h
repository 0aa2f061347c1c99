// KV_Malloc, KV_Realloc, KV_Free: the support library's heap, with a hook
// that lets tests make chosen allocations fail.
#ifndef QLM_SUPPORT_KV_MEMORY_H
#define QLM_SUPPORT_KV_MEMORY_H

#include <stddef.h>

// Asked before every allocation with its size in bytes; a non-zero answer
// makes that allocation fail (null result, the old block untouched). Null,
// the default, lets every allocation through.
typedef int (*KV_AllocFailHook)(size_t bytes);
extern KV_AllocFailHook KV_AllocShouldFail;

// malloc; null on failure.
void* KV_Malloc(size_t bytes);
// realloc; null on failure, and then block still holds its old contents.
void* KV_Realloc(void* block, size_t bytes);
// free; a null block is ignored.
void KV_Free(void* block);

#endif
