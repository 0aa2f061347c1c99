// `quillmar verify`: the digest, the whole stream structure (names judged in
// the code page) and, in a compressed archive, the whole compressed stream.
#include <stdio.h>

#include "cli/archive_walk.h"
#include "cli/platform/console.h"
#include "cli/platform/code_page.h"
#include "cli/commands/commands.h"

namespace {

class NoWrite : public ArchiveVisitor {
 public:
  void OnSettings(const ArchiveInfo&) override {}
  void OnFile(const ArchiveRecord&) override {}
};

}  // namespace

void RunVerify(const ToolOptions& options) {
  CodePage codePage(ReadingCodePage(options));
  ArchiveWalk walk(options.Input, codePage);
  NoWrite visitor;
  walk.Run(visitor);
  walk.CheckContents();
  walk.WarnAboutMissingProgram();
  Print("%s: OK\n", options.Input.c_str());
}
