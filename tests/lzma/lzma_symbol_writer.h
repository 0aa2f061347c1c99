// LzmaSymbolWriter: a small LZMA encoder for tests that writes exactly the
// symbols it is given (literals, matches, repeats, the end marker) with the
// coding's own probability models and range coder. A real encoder picks its
// symbols itself; this one lets a test put a stream's edge in one chosen
// place: a distance one byte beyond what the decoder may accept, a repeat
// before any byte, a match right at the dictionary's size.
#ifndef QLM_TESTS_LZMA_LZMA_SYMBOL_WRITER_H
#define QLM_TESTS_LZMA_LZMA_SYMBOL_WRITER_H

#include <stdint.h>

#include <vector>

#include "tests/lzma/lzma_test_support.h"

class LzmaSymbolWriter {
 public:
  LzmaSymbolWriter(uint32_t lc = 3, uint32_t lp = 0, uint32_t pb = 2);

  void Literal(unsigned char byte);
  void Literals(const Bytes& bytes);
  // A match of length 2 to 273 that starts distance bytes back (1: the byte
  // just written). A distance before the first byte is written as asked;
  // what it copies then is 0.
  void Match(uint32_t distance, uint32_t length);
  // One byte from the last distance used (rep0).
  void ShortRep();
  // length bytes from the distance used which-th last (0 to 3).
  void Rep(int which, uint32_t length);
  // The end marker: a match with the distance field all ones.
  void EndMarker();

  // The stream with the range coder flushed, and the properties byte and
  // dictionary size for it.
  Encoded Finish(uint32_t dictionary);
  // What the symbols so far stand for, decoded.
  const Bytes& Data() const { return data_; }

 private:
  typedef std::vector<uint16_t> Probs;
  struct LengthModel {
    LengthModel();
    uint16_t choice, choice2;
    Probs low, mid, high;  // 16 trees of 8, 16 trees of 8, one of 256
  };

  void Bit(uint16_t& prob, uint32_t bit);
  void DirectBits(uint32_t value, uint32_t count);
  void Tree(uint16_t* probs, uint32_t bits, uint32_t value);
  void ReverseTree(uint16_t* probs, uint32_t bits, uint32_t value);
  void Length(LengthModel& model, uint32_t length, uint32_t posState);
  void Distance(uint32_t distance, uint32_t length);  // distance 0-based
  void ShiftLow();
  void Copy(uint32_t distance, uint32_t length);      // 0-based, into data_
  uint32_t PosState() const { return static_cast<uint32_t>(data_.size()) & ((1u << pb_) - 1); }

  uint32_t lc_, lp_, pb_;
  uint32_t state_;
  uint32_t reps_[4];  // 0-based distances
  Probs isMatch_, isRep_, isRepG0_, isRepG1_, isRepG2_, isRep0Long_;
  Probs literal_, slot_, special_, align_;
  LengthModel matchLength_, repLength_;
  // The range coder.
  uint64_t low_;
  uint32_t range_;
  unsigned char cache_;
  uint64_t cacheSize_;
  Bytes out_;
  Bytes data_;
};

#endif
