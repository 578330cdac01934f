// The fuzzer's input as the targets read it, and a check that aborts with a message (libFuzzer
// then keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tavrel::fuzz {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition, what)                                       \
    do {                                                                  \
        if (!(condition)) ::tavrel::fuzz::Fail(what, __FILE__, __LINE__); \
    } while (0)

// Hands out the fuzzer's bytes in order; past the end every byte reads as 0.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    std::uint8_t Byte() { return Empty() ? 0 : data_[pos_++]; }
    // Up to `count` bytes, fewer at the end.
    Bytes Take(std::size_t count) {
        std::size_t n = count < size_ - pos_ ? count : size_ - pos_;
        if (Empty()) n = 0;
        Bytes out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    Bytes Rest() { return Take(size_ - pos_); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace tavrel::fuzz
