// Large arrays that a whole-log operation fills once: mapped
// from the system with all their pages at once (instead of a fault per
// 4 KiB page), not zeroed by us since every element is written before it
// is read, and given back whole when the array goes.
//
// They come in ordinary pages, not huge ones: a huge page is taken from
// the large free blocks that a virtual machine's memory balloon hands back
// to its host, and the first touch of such a block costs a fault of the
// host for every small page in it. Measured on a million-record log, one
// sort in three waited 100-280 ms more for that, against a steady 30-40 ms
// for mapping the same arrays in small pages on one thread. Mapping the
// pages is the system's work per page, so a few threads share it where
// the caller asks for them (about 10 ms then).
#pragma once
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "kit/memory.h"

namespace kit {

// The `threads` of an array whose pages are left to fault in as it is
// written: where several threads write it, each in its own slice, they
// share the faults without a mapping step of their own.
inline constexpr unsigned kPagesFaultedByWriter = 0;

template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // The pages are mapped on `threads` threads at once (this one among
  // them), or by the writers (kPagesFaultedByWriter).
  explicit LargeArray(size_t count, unsigned threads = 1) : count_(count), bytes_(count * sizeof(T)) {
    if (bytes_ == 0) return;
    if (bytes_ < kMappedFrom) {
      data_ = static_cast<T*>(::operator new(bytes_));
      return;
    }
    const int populate = threads == 1 ? MAP_POPULATE : 0;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    if (threads > 1) MapPages(threads);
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
  // more than their faults. From a quarter megabyte on an array has its
  // own mapping, so that it goes back to the system whole when it goes
  // instead of staying in the heap for the rest of the run (measured: a
  // program that sorted a 32 767-record log held 0.5-1 MiB more at its
  // peak when the arrays came from the heap).
  static constexpr size_t kMappedFrom = 256u << 10;
  static constexpr size_t kPage = 4096;

  // Maps the pages of slice k of `threads`, by asking the system for them
  // or, where it cannot be asked, by writing a byte to each.
  void MapSlice(unsigned k, unsigned threads) {
    const size_t pages = (bytes_ + kPage - 1) / kPage;
    const size_t first = pages * k / threads, last = pages * (k + 1) / threads;
    if (first == last) return;
    char* const base = reinterpret_cast<char*>(data_);
    if (MakePagesPresent(base + first * kPage, base + last * kPage)) return;
    for (size_t page = first; page < last; ++page) base[page * kPage] = 0;
  }

  void MapPages(unsigned threads) {
    std::vector<std::thread> helpers;
    unsigned k = 1;
    for (; k < threads; ++k) {
      try {
        helpers.emplace_back([this, k, threads] { MapSlice(k, threads); });
      } catch (const std::system_error&) {
        break;  // no more threads: the rest is mapped here
      }
    }
    MapSlice(0, threads);
    for (; k < threads; ++k) MapSlice(k, threads);
    for (std::thread& t : helpers) t.join();
  }

  size_t count_;
  size_t bytes_;
  T* data_ = nullptr;
};

}  // namespace kit
