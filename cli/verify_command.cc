// `quillmar verify`: the digest, the whole stream structure and, in a
// compressed archive, the whole compressed stream.
#include <stdio.h>

#include "cli/archive_walk.h"
#include "cli/code_page.h"
#include "cli/commands.h"

namespace {

class NoWrite : public ArchiveVisitor {
 public:
  void OnSettings(const ArchiveInfo&) override {}
  void OnFile(const std::string&, const std::string&, const FileEntry&) override {}
};

}  // namespace

void RunVerify(const ToolOptions& options) {
  ArchiveWalk walk(options.Input);
  NoWrite visitor;
  walk.Run(visitor);
  walk.CheckContents();
  walk.WarnAboutMissingProgram(CodePage(options.CodePageName));
  printf("%s: OK\n", options.Input.c_str());
}
