// Arrays of many megabytes that a whole-log operation fills once: taken
// from the system in huge pages where it has them (a 4 KiB page costs a
// fault and a TLB entry of its own; a log of a million records would
// spend more time faulting its copy in than reading it), not zeroed by us
// since every element is written before it is read, and given back whole
// when the array goes.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <type_traits>

namespace kit {

template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit LargeArray(size_t count) : count_(count), bytes_(count * sizeof(T)) {
    if (bytes_ == 0) return;
    if (bytes_ < kMappedFrom) {
      data_ = static_cast<T*>(::operator new(bytes_));
      return;
    }
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Only advice: without huge pages the array works the same, slower.
    ::madvise(p, bytes_, MADV_HUGEPAGE);
    data_ = static_cast<T*>(p);
  }
  ~LargeArray() {
    if (!data_) return;
    if (bytes_ < kMappedFrom) ::operator delete(data_);
    else ::munmap(data_, bytes_);
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return count_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  // Smaller arrays come from the heap: a mapping of their own would cost
  // more than their faults.
  static constexpr size_t kMappedFrom = 8u << 20;
  size_t count_;
  size_t bytes_;
  T* data_ = nullptr;
};

}  // namespace kit
