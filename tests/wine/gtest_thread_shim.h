// std::mutex and std::condition_variable for mingw's win32 thread model,
// which leaves them out: GoogleTest's headers name them (in a helper for
// its own self-tests that our tests never call), so every Windows test
// program gets this header included ahead of everything else.
#ifndef QLM_TESTS_WINE_GTEST_THREAD_SHIM_H
#define QLM_TESTS_WINE_GTEST_THREAD_SHIM_H

#include <atomic>
#include <mutex>

#if defined(__MINGW32__) && !defined(_GLIBCXX_HAS_GTHREADS)
namespace std {

// A spin lock: enough for the single-threaded test programs.
class mutex {
 public:
  mutex() = default;
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;
  void lock() {
    while (busy_.exchange(true, memory_order_acquire)) {
    }
  }
  bool try_lock() { return !busy_.exchange(true, memory_order_acquire); }
  void unlock() { busy_.store(false, memory_order_release); }

 private:
  atomic<bool> busy_{false};
};

// Waits by releasing and retaking the lock until the predicate holds.
class condition_variable {
 public:
  void notify_one() {}
  void notify_all() {}
  template <class Predicate>
  void wait(unique_lock<mutex>& lock, Predicate ready) {
    while (!ready()) {
      lock.unlock();
      lock.lock();
    }
  }
};

}  // namespace std
#endif

#endif
