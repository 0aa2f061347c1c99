// MemoryProbe: watches the toolkit's heap through its memory hooks.
#include "tests/crypto/memory_probe.h"

MemoryProbe::MemoryProbe()
    : allocations_(0), failAt_(0), unwiped_(0), largest_(0) {
  hooks_.allow = Allow;
  hooks_.allocated = Allocated;
  hooks_.freeing = Freeing;
  hooks_.context = this;
  CtSetMemoryHooks(&hooks_);
}

MemoryProbe::~MemoryProbe() { CtSetMemoryHooks(0); }

void MemoryProbe::FailAllocation(int n) {
  allocations_ = 0;
  failAt_ = n;
}

int MemoryProbe::Allow(void* self, uint32_t) {
  MemoryProbe* probe = static_cast<MemoryProbe*>(self);
  return ++probe->allocations_ != probe->failAt_;
}

void MemoryProbe::Allocated(void* self, uintptr_t old, void* block,
                            uint32_t size) {
  MemoryProbe* probe = static_cast<MemoryProbe*>(self);
  if (old) probe->blocks_.erase(reinterpret_cast<void*>(old));
  probe->blocks_[block] = size;
  if (size > probe->largest_) probe->largest_ = size;
}

void MemoryProbe::Freeing(void* self, void* block) {
  MemoryProbe* probe = static_cast<MemoryProbe*>(self);
  std::map<void*, uint32_t>::iterator it = probe->blocks_.find(block);
  if (it == probe->blocks_.end()) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  for (uint32_t k = 0; k < it->second; ++k) {
    if (bytes[k] != 0) {
      probe->unwiped_++;
      break;
    }
  }
  probe->blocks_.erase(it);
}
