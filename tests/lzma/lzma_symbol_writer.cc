// LzmaSymbolWriter: the LZMA coding run forwards, one chosen symbol at a
// time: range encoder, literal coder (plain and matched), length coders,
// distance slots with their reverse trees, direct bits and align bits.
#include "tests/lzma/lzma_symbol_writer.h"

namespace {

const uint32_t kProbInit = 1024;  // one half, of 2048
const uint32_t kTop = 1u << 24;
const uint32_t kStates = 12, kPosStates = 16;
const uint32_t kEndDistance = 0xFFFFFFFFu;

}  // namespace

LzmaSymbolWriter::LengthModel::LengthModel()
    : choice(kProbInit),
      choice2(kProbInit),
      low(16 * 8, kProbInit),
      mid(16 * 8, kProbInit),
      high(256, kProbInit) {}

LzmaSymbolWriter::LzmaSymbolWriter(uint32_t lc, uint32_t lp, uint32_t pb)
    : lc_(lc),
      lp_(lp),
      pb_(pb),
      state_(0),
      reps_{0, 0, 0, 0},
      isMatch_(kStates * kPosStates, kProbInit),
      isRep_(kStates, kProbInit),
      isRepG0_(kStates, kProbInit),
      isRepG1_(kStates, kProbInit),
      isRepG2_(kStates, kProbInit),
      isRep0Long_(kStates * kPosStates, kProbInit),
      literal_(0x300u << (lc + lp), kProbInit),
      slot_(4 * 64, kProbInit),
      special_(1 + 114, kProbInit),
      align_(16, kProbInit),
      low_(0),
      range_(0xFFFFFFFFu),
      cache_(0),
      cacheSize_(1) {}

// The carry of low reaches bytes not yet written: a run of 0xFF bytes is
// held back (cacheSize_) until it is known whether it becomes 0x00s.
void LzmaSymbolWriter::ShiftLow() {
  if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    const unsigned char carry = static_cast<unsigned char>(low_ >> 32);
    unsigned char pending = cache_;
    do {
      out_.push_back(static_cast<unsigned char>(pending + carry));
      pending = 0xFF;
    } while (--cacheSize_ != 0);
    cache_ = static_cast<unsigned char>(low_ >> 24);
  }
  ++cacheSize_;
  low_ = (low_ & 0x00FFFFFFu) << 8;
}

void LzmaSymbolWriter::Bit(uint16_t& prob, uint32_t bit) {
  const uint32_t bound = (range_ >> 11) * prob;
  if (bit == 0) {
    range_ = bound;
    prob = static_cast<uint16_t>(prob + ((2048 - prob) >> 5));
  } else {
    low_ += bound;
    range_ -= bound;
    prob = static_cast<uint16_t>(prob - (prob >> 5));
  }
  if (range_ < kTop) {
    range_ <<= 8;
    ShiftLow();
  }
}

void LzmaSymbolWriter::DirectBits(uint32_t value, uint32_t count) {
  while (count-- > 0) {
    range_ >>= 1;
    if ((value >> count) & 1) low_ += range_;
    if (range_ < kTop) {
      range_ <<= 8;
      ShiftLow();
    }
  }
}

// Most significant bit first, the node number as context (from 1).
void LzmaSymbolWriter::Tree(uint16_t* probs, uint32_t bits, uint32_t value) {
  uint32_t node = 1;
  while (bits-- > 0) {
    const uint32_t bit = (value >> bits) & 1;
    Bit(probs[node], bit);
    node = (node << 1) | bit;
  }
}

// Least significant bit first.
void LzmaSymbolWriter::ReverseTree(uint16_t* probs, uint32_t bits, uint32_t value) {
  uint32_t node = 1;
  for (uint32_t i = 0; i < bits; ++i) {
    const uint32_t bit = (value >> i) & 1;
    Bit(probs[node], bit);
    node = (node << 1) | bit;
  }
}

void LzmaSymbolWriter::Length(LengthModel& model, uint32_t length, uint32_t posState) {
  const uint32_t n = length - 2;  // 0 to 271
  if (n < 8) {
    Bit(model.choice, 0);
    Tree(&model.low[posState * 8], 3, n);
  } else if (n < 16) {
    Bit(model.choice, 1);
    Bit(model.choice2, 0);
    Tree(&model.mid[posState * 8], 3, n - 8);
  } else {
    Bit(model.choice, 1);
    Bit(model.choice2, 1);
    Tree(&model.high[0], 8, n - 16);
  }
}

// A slot (six bits under the length's context), then the bits below the
// slot's two leading ones: a reverse tree for slots 4 to 13; above, direct
// bits and the four align bits.
void LzmaSymbolWriter::Distance(uint32_t distance, uint32_t length) {
  const uint32_t lengthState = length - 2 < 3 ? length - 2 : 3;
  uint32_t slot = distance;
  if (distance >= 4) {
    uint32_t top = 31;
    while (!(distance >> top)) --top;
    slot = 2 * top + ((distance >> (top - 1)) & 1);
  }
  Tree(&slot_[lengthState * 64], 6, slot);
  if (slot < 4) return;
  const uint32_t footerBits = (slot >> 1) - 1;
  const uint32_t base = (2 | (slot & 1)) << footerBits;
  const uint32_t reduced = distance - base;
  if (slot < 14) {
    ReverseTree(&special_[base - slot], footerBits, reduced);
  } else {
    DirectBits(reduced >> 4, footerBits - 4);
    ReverseTree(&align_[0], 4, reduced & 15);
  }
}

void LzmaSymbolWriter::Copy(uint32_t distance, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const size_t n = data_.size();
    data_.push_back(distance < n ? data_[n - distance - 1] : 0);
  }
}

void LzmaSymbolWriter::Literal(unsigned char byte) {
  const size_t pos = data_.size();
  const uint32_t previous = pos ? data_[pos - 1] : 0;
  const uint32_t context = ((static_cast<uint32_t>(pos) & ((1u << lp_) - 1)) << lc_) +
                           (previous >> (8 - lc_));
  uint16_t* probs = &literal_[0x300 * context];
  Bit(isMatch_[state_ * kPosStates + PosState()], 0);
  // After a match, the byte at the last distance steers the first bits,
  // until one of them differs from it.
  bool matched = state_ >= 7;
  const uint32_t matchByte = matched && reps_[0] < pos ? data_[pos - reps_[0] - 1] : 0;
  uint32_t symbol = 1;
  for (int i = 7; i >= 0; --i) {
    const uint32_t bit = (byte >> i) & 1;
    if (matched) {
      const uint32_t matchBit = (matchByte >> i) & 1;
      Bit(probs[((1 + matchBit) << 8) + symbol], bit);
      matched = matchBit == bit;
    } else {
      Bit(probs[symbol], bit);
    }
    symbol = (symbol << 1) | bit;
  }
  data_.push_back(byte);
  state_ = state_ < 4 ? 0 : (state_ < 10 ? state_ - 3 : state_ - 6);
}

void LzmaSymbolWriter::Literals(const Bytes& bytes) {
  for (unsigned char b : bytes) Literal(b);
}

void LzmaSymbolWriter::Match(uint32_t distance, uint32_t length) {
  Bit(isMatch_[state_ * kPosStates + PosState()], 1);
  Bit(isRep_[state_], 0);
  Length(matchLength_, length, PosState());
  Distance(distance - 1, length);
  reps_[3] = reps_[2];
  reps_[2] = reps_[1];
  reps_[1] = reps_[0];
  reps_[0] = distance - 1;
  state_ = state_ < 7 ? 7 : 10;
  Copy(reps_[0], length);
}

void LzmaSymbolWriter::ShortRep() {
  Bit(isMatch_[state_ * kPosStates + PosState()], 1);
  Bit(isRep_[state_], 1);
  Bit(isRepG0_[state_], 0);
  Bit(isRep0Long_[state_ * kPosStates + PosState()], 0);
  state_ = state_ < 7 ? 9 : 11;
  Copy(reps_[0], 1);
}

void LzmaSymbolWriter::Rep(int which, uint32_t length) {
  Bit(isMatch_[state_ * kPosStates + PosState()], 1);
  Bit(isRep_[state_], 1);
  if (which == 0) {
    Bit(isRepG0_[state_], 0);
    Bit(isRep0Long_[state_ * kPosStates + PosState()], 1);
  } else {
    Bit(isRepG0_[state_], 1);
    if (which == 1) {
      Bit(isRepG1_[state_], 0);
    } else {
      Bit(isRepG1_[state_], 1);
      Bit(isRepG2_[state_], which == 3);
    }
    // The chosen distance moves to the front; those before it move back.
    const uint32_t distance = reps_[which];
    for (int i = which; i > 0; --i) reps_[i] = reps_[i - 1];
    reps_[0] = distance;
  }
  Length(repLength_, length, PosState());
  state_ = state_ < 7 ? 8 : 11;
  Copy(reps_[0], length);
}

void LzmaSymbolWriter::EndMarker() {
  Bit(isMatch_[state_ * kPosStates + PosState()], 1);
  Bit(isRep_[state_], 0);
  Length(matchLength_, 2, PosState());
  Distance(kEndDistance, 2);
}

Encoded LzmaSymbolWriter::Finish(uint32_t dictionary) {
  for (int i = 0; i < 5; ++i) ShiftLow();
  Encoded e;
  e.stream = out_;
  e.properties[0] = static_cast<unsigned char>((pb_ * 5 + lp_) * 9 + lc_);
  for (int i = 0; i < 4; ++i) e.properties[1 + i] = static_cast<unsigned char>(dictionary >> (8 * i));
  return e;
}
