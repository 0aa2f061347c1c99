// libFuzzer target over the tool's extraction walk: arbitrary bytes, with the
// trailing digest made to match, written as an installer and extracted by
// `quillmar extract` into a scratch directory. A refusal (ToolError, or the
// reader's integrity message) is expected; a crash, a sanitizer report,
// any other failure, or anything written beside the output directory is a
// finding.
#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "cli/commands/commands.h"
#include "cli/tool_error.h"
#include "cli/tool_options.h"
#include "crypto/crypto_helpers.h"
#include "support/kv_exception.h"

namespace {

// The scratch directory of this process: in.exe and out/ only.
const std::string& Scratch() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qlm-extract-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    return pattern;
  }();
  return path;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path) == 0 ? 0 : -1;
}

// Empties out/ (read-only files go too: their directory is writable).
void RemoveOutput(const std::string& out) {
  struct stat st;
  if (lstat(out.c_str(), &st) != 0) return;
  if (nftw(out.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) abort();
}

// Nothing but the two expected entries may stand in the scratch directory.
void CheckNothingBeside(const std::string& scratch) {
  DIR* dir = opendir(scratch.c_str());
  if (dir == nullptr) abort();
  while (struct dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "in.exe" && name != "out") {
      fprintf(stderr, "extraction wrote %s beside its directory\n", name.c_str());
      abort();
    }
  }
  closedir(dir);
}

void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 16) {
    Md5Digest(bytes.data(), uint32_t(size - 16),
              reinterpret_cast<unsigned char*>(&bytes[size - 16]));
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(bytes.data(), 1, size, f) != size || fclose(f) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const std::string& scratch = Scratch();
  ToolOptions options;
  options.Input = scratch + "/in.exe";
  options.Output = scratch + "/out";
  options.Quiet = true;
  WriteInput(options.Input, data, size);
  try {
    RunExtract(options);
  } catch (const ToolError&) {
    // A refused archive, or a refused write (named by path).
  } catch (const KV_Exception& e) {
    if (e.MessageText() == nullptr || strcmp(e.MessageText(), kIntegrityMessage) != 0) abort();
  }
  CheckNothingBeside(scratch);
  RemoveOutput(options.Output);
  return 0;
}
