// CodePage on Linux: iconv in both directions.
#include "cli/code_page.h"

#include <errno.h>
#include <iconv.h>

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
};

CodePage::CodePage(const std::string& name) : name_(name), state_(nullptr) {
  iconv_t failed = reinterpret_cast<iconv_t>(-1);
  iconv_t toPage = iconv_open(name.c_str(), "UTF-8");
  iconv_t fromPage = iconv_open("UTF-8", name.c_str());
  if (toPage == failed || fromPage == failed) {
    if (toPage != failed) iconv_close(toPage);
    if (fromPage != failed) iconv_close(fromPage);
    throw UsageError("unknown code page '" + name + "'");
  }
  state_ = new State{toPage, fromPage};
}

CodePage::~CodePage() {
  iconv_close(state_->toPage);
  iconv_close(state_->fromPage);
  delete state_;
}

bool CodePage::Encode(const std::string& utf8, std::string& out) const {
  out.clear();
  iconv(state_->toPage, nullptr, nullptr, nullptr, nullptr);
  const char* in = utf8.data();
  size_t left = utf8.size();
  return Convert(state_->toPage, in, left, out);
}

std::string CodePage::Decode(const std::string& bytes) const {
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
