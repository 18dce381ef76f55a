// Arrays of many megabytes that a whole-log operation fills once: mapped
// from the system with all their pages at once (one call instead of a
// fault per 4 KiB page), not zeroed by us since every element is written
// before it is read, and given back whole when the array goes.
//
// They come in ordinary pages, not huge ones: a huge page is taken from
// the large free blocks that a virtual machine's memory balloon hands back
// to its host, and the first touch of such a block costs a fault of the
// host for every small page in it. Measured on a million-record log, one
// sort in three waited 100-280 ms more for that, against a steady 30-40 ms
// for mapping the same arrays in small pages.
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
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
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
