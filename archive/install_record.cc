// The install record: written once, read back through one bounds-checked walk.
#include "archive/install_record.h"

#include <string.h>

#include "archive/archive_format.h"
#include "archive/install_options.h"
#include "archive/name_rule.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"
#include "support/kv_wide_string.h"

InstallRecord::InstallRecord() : Scope(kScopeUser) {}

void InstallRecord::AddFile(const char* path, uint32_t size, const uint32_t lastWrite[2]) {
  const RecordedStamp stamp = {size, {lastWrite[0], lastWrite[1]}};
  Stamps.Append(&stamp, sizeof stamp);
  Files.AddCopy(path);
}

const RecordedStamp& InstallRecord::StampAt(int32_t index) const {
  return reinterpret_cast<const RecordedStamp*>(Stamps.Text())[index];
}

namespace {

void PutWord(KV_String& out, uint32_t value) {
  unsigned char bytes[4];
  StoreLE32(bytes, value);
  out.Append(bytes, 4);
}

void PutText(KV_String& out, const KV_String& text) {
  PutWord(out, static_cast<uint32_t>(text.Length()));
  out.Append(text.Text(), text.Length());
}

void PutList(KV_String& out, const KV_StringList& list) {
  PutWord(out, static_cast<uint32_t>(list.Count));
  for (int32_t i = 0; i < list.Count; ++i) PutText(out, list.At(i));
}

// The body's fields in order, each read checked against the bytes left.
class RecordCursor {
 public:
  RecordCursor(const unsigned char* p, uint32_t n) : p_(p), left_(n) {}
  uint32_t Left() const { return left_; }
  bool Word(uint32_t& value) {
    if (left_ < 4) return false;
    value = LoadLE32(p_);
    Skip(4);
    return true;
  }
  // A counted string; null when it does not fit.
  const unsigned char* Text(uint32_t& n) {
    if (!Word(n) || n > left_) return 0;
    const unsigned char* at = p_;
    Skip(n);
    return at;
  }

 private:
  void Skip(uint32_t n) {
    p_ += n;
    left_ -= n;
  }
  const unsigned char* p_;
  uint32_t left_;
};

const char kCutShort[] = "install record cut short";

// A path under the name rule, in UTF-8; the empty path too where allowed.
const char* TakePath(RecordCursor& cursor, bool emptyAllowed, KV_StringList& list) {
  uint32_t n = 0;
  const unsigned char* text = cursor.Text(n);
  if (!text) return kCutShort;
  if (n != 0 || !emptyAllowed) {
    KV_WideString form;
    const char* problem = JudgeStoredName(Utf8Names(), reinterpret_cast<const char*>(text),
                                          static_cast<int32_t>(n), kNamePath, form);
    if (problem) return problem;
  }
  KV_String path(text, static_cast<int32_t>(n));
  list.AddCopy(path.Text());
  return 0;
}

// A count, checked against the least bytes each entry takes.
const char* TakeCount(RecordCursor& cursor, uint32_t entryBytes, uint32_t& count) {
  if (!cursor.Word(count)) return kCutShort;
  return count > cursor.Left() / entryBytes ? kCutShort : 0;
}

// A loop rather than memchr: one import less for the stub.
bool HasNul(const unsigned char* text, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (!text[i]) return true;
  return false;
}

const char* TakeProduct(RecordCursor& cursor, InstallRecord& record) {
  uint32_t n = 0;
  const unsigned char* text = cursor.Text(n);
  if (!text) return kCutShort;
  KV_WideString form;
  if (n == 0 || Utf8Names().Decode(reinterpret_cast<const char*>(text), static_cast<int32_t>(n),
                                   form.PrepareBuffer(static_cast<int32_t>(n))) < 0 ||
      HasNul(text, n))
    return "install record's product is not UTF-8 text";
  record.ProductId.Assign(text, static_cast<int32_t>(n));
  return 0;
}

const char* TakeBody(RecordCursor& cursor, InstallRecord& record) {
  uint32_t version = 0, count = 0;
  if (!cursor.Word(version)) return kCutShort;
  if (version != kRecordVersion) return "install record of an unknown version";
  if (const char* problem = TakeProduct(cursor, record)) return problem;
  if (!cursor.Word(record.Scope)) return kCutShort;
  if (record.Scope > kScopeMachine) return "install record's scope out of range";
  if (const char* problem = TakeCount(cursor, 4, count)) return problem;
  for (uint32_t i = 0; i < count; ++i)
    if (const char* problem = TakePath(cursor, true, record.Directories)) return problem;
  if (const char* problem = TakeCount(cursor, 16, count)) return problem;
  for (uint32_t i = 0; i < count; ++i) {
    if (const char* problem = TakePath(cursor, false, record.Files)) return problem;
    RecordedStamp stamp;
    if (!cursor.Word(stamp.Size) || !cursor.Word(stamp.LastWrite[0]) ||
        !cursor.Word(stamp.LastWrite[1]))
      return kCutShort;
    record.Stamps.Append(&stamp, sizeof stamp);
  }
  if (const char* problem = TakeCount(cursor, 4, count)) return problem;
  for (uint32_t i = 0; i < count; ++i)
    if (const char* problem = TakePath(cursor, false, record.Shortcuts)) return problem;
  return cursor.Left() ? "install record holds bytes past its end" : 0;
}

}  // namespace

void WriteInstallRecord(const InstallRecord& record, KV_String& out) {
  KV_String body;
  PutWord(body, kRecordVersion);
  PutText(body, record.ProductId);
  PutWord(body, record.Scope);
  PutList(body, record.Directories);
  PutWord(body, static_cast<uint32_t>(record.Files.Count));
  for (int32_t i = 0; i < record.Files.Count; ++i) {
    PutText(body, record.Files.At(i));
    const RecordedStamp& stamp = record.StampAt(i);
    PutWord(body, stamp.Size);
    PutWord(body, stamp.LastWrite[0]);
    PutWord(body, stamp.LastWrite[1]);
  }
  PutList(body, record.Shortcuts);
  unsigned char digest[kRecordDigestSize];
  Md5Digest(body.Text(), static_cast<uint32_t>(body.Length()), digest);
  out += body;
  out.Append(digest, sizeof digest);
  PutWord(out, static_cast<uint32_t>(body.Length()));
  PutWord(out, kRecordMagic);
}

uint32_t InstallRecordSize(const unsigned char footer[kRecordFooterSize]) {
  const uint32_t body = LoadLE32(footer);
  if (LoadLE32(footer + 4) != kRecordMagic || body > kMaxRecordBodySize) return 0;
  return body + kRecordDigestSize + kRecordFooterSize;
}

const char* ParseInstallRecord(const unsigned char* bytes, uint32_t size, InstallRecord& record) {
  if (size < kRecordDigestSize + kRecordFooterSize ||
      InstallRecordSize(bytes + size - kRecordFooterSize) != size)
    return "no install record";
  const uint32_t body = size - kRecordDigestSize - kRecordFooterSize;
  unsigned char digest[kRecordDigestSize];
  if (!Md5Digest(bytes, body, digest) || memcmp(digest, bytes + body, sizeof digest) != 0)
    return "install record damaged (its digest does not match)";
  RecordCursor cursor(bytes, body);
  return TakeBody(cursor, record);
}
