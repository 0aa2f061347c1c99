// CodePage on Linux: a legacy code page through iconv, in both directions.
#include "cli/platform/code_page.h"

#include <errno.h>
#include <iconv.h>
#include <stdint.h>

#include "cli/tool_error.h"

namespace {

// Converts in full; on an invalid sequence returns false with in positioned
// at the offending byte.
bool Convert(iconv_t cd, const char*& in, size_t& inLeft, std::string& out) {
  char buffer[256];
  while (inLeft > 0) {
    char* outPos = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, const_cast<char**>(&in), &inLeft, &outPos, &outLeft);
    out.append(buffer, static_cast<size_t>(outPos - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

void AppendUtf8(unsigned char byte, std::string& out) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  }
}

}  // namespace

struct CodePage::State {
  iconv_t toPage;
  iconv_t fromPage;
  iconv_t toUtf16;  // names, for the rule
};

CodePage::State* CodePage::Open(const std::string& name) {
  iconv_t failed = reinterpret_cast<iconv_t>(-1);
  iconv_t toPage = iconv_open(name.c_str(), "UTF-8");
  iconv_t fromPage = iconv_open("UTF-8", name.c_str());
  iconv_t toUtf16 = iconv_open("UTF-16LE", name.c_str());
  if (toPage == failed || fromPage == failed || toUtf16 == failed) {
    for (iconv_t cd : {toPage, fromPage, toUtf16})
      if (cd != failed) iconv_close(cd);
    throw UsageError("unknown code page '" + name + "'");
  }
  return new State{toPage, fromPage, toUtf16};
}

void CodePage::Release() {
  iconv_close(state_->toPage);
  iconv_close(state_->fromPage);
  iconv_close(state_->toUtf16);
  delete state_;
  state_ = nullptr;
}

bool CodePage::PageEncode(const std::string& utf8, std::string& out) const {
  out.clear();
  iconv(state_->toPage, nullptr, nullptr, nullptr, nullptr);
  const char* in = utf8.data();
  size_t left = utf8.size();
  return Convert(state_->toPage, in, left, out);
}

std::string CodePage::PageDecode(const std::string& bytes) const {
  std::string out;
  const char* in = bytes.data();
  size_t left = bytes.size();
  iconv(state_->fromPage, nullptr, nullptr, nullptr, nullptr);
  while (!Convert(state_->fromPage, in, left, out) && left > 0) {
    AppendUtf8(static_cast<unsigned char>(*in), out);
    ++in;
    --left;
    iconv(state_->fromPage, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

int32_t CodePage::PageDecode(const char* bytes, int32_t n, char16_t* out) const {
  std::string wide(2 * static_cast<size_t>(n), '\0');
  char* in = const_cast<char*>(bytes);
  size_t inLeft = static_cast<size_t>(n);
  char* to = &wide[0];
  size_t toLeft = wide.size();
  const size_t failed = static_cast<size_t>(-1);
  iconv(state_->toUtf16, nullptr, nullptr, nullptr, nullptr);
  // Any invalid or cut sequence, or a form longer than n units, fails; so
  // does a shift state left open at the end.
  if (iconv(state_->toUtf16, &in, &inLeft, &to, &toLeft) == failed || inLeft != 0 ||
      iconv(state_->toUtf16, nullptr, nullptr, &to, &toLeft) == failed)
    return -1;
  const size_t units = (wide.size() - toLeft) / 2;
  for (size_t i = 0; i < units; ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                   static_cast<unsigned char>(wide[2 * i + 1]) << 8);
  return static_cast<int32_t>(units);
}
