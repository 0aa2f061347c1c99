// MemoryProbe: watches the toolkit's heap through its memory hooks. It can
// fail the Nth allocation, knows every live block and its size, and records
// blocks that were freed without being wiped to zeros.
#ifndef QLM_TESTS_CRYPTO_MEMORY_PROBE_H
#define QLM_TESTS_CRYPTO_MEMORY_PROBE_H

#include <stddef.h>
#include <stdint.h>

#include <map>

#include "crypto/ct_memory.h"

class MemoryProbe {
 public:
  MemoryProbe();   // installs the hooks
  ~MemoryProbe();  // removes them

  // Makes allocation number n (1-based, counted from now) fail; 0 never.
  void FailAllocation(int n);
  // Allocations seen since construction or the last FailAllocation.
  int allocations() const { return allocations_; }
  // Blocks allocated and not yet freed.
  size_t live() const { return blocks_.size(); }
  // Frees of blocks that still held a nonzero byte.
  int unwipedFrees() const { return unwiped_; }
  // Bytes of the largest block allocated so far.
  uint32_t largest() const { return largest_; }

 private:
  static int Allow(void* self, uint32_t size);
  static void Allocated(void* self, uintptr_t old, void* block, uint32_t size);
  static void Freeing(void* self, void* block);

  CtMemoryHooks hooks_;
  std::map<void*, uint32_t> blocks_;
  int allocations_;
  int failAt_;
  int unwiped_;
  uint32_t largest_;
};

#endif
