// compact_pe_headers IMAGE: a build step of the stubs. Rewrites the linked
// image in place with its headers compacted (pe/header_compaction.h): a
// 512-byte step of the file less where the PE headers and the section
// table then fit in 512 bytes. Built with the build machine's compiler.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe/header_compaction.h"
#include "pe/pe_error.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: compact_pe_headers IMAGE\n");
    return 2;
  }
  const char* path = argv[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "compact_pe_headers: %s: cannot be read\n", path);
    return 1;
  }
  const std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  in.close();
  std::vector<unsigned char> compacted;
  try {
    compacted = CompactHeaders(image);
  } catch (const PeError& e) {
    fprintf(stderr, "compact_pe_headers: %s: %s\n", path, e.what());
    return 1;
  }
  if (compacted == image) return 0;
  // Through a temporary beside it, so that a failed write leaves the
  // linked image as it was.
  const std::string temporary = std::string(path) + ".compact";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(compacted.data()),
            static_cast<std::streamsize>(compacted.size()));
  out.close();
  if (!out || rename(temporary.c_str(), path) != 0) {
    remove(temporary.c_str());
    fprintf(stderr, "compact_pe_headers: %s: cannot be written\n", path);
    return 1;
  }
  return 0;
}
