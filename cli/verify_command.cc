// `quillmar verify`: the digest and the whole stream structure.
#include <stdio.h>

#include "cli/archive_walk.h"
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
  walk.WarnAboutMissingProgram();
  printf("%s: OK\n", options.Input.c_str());
}
