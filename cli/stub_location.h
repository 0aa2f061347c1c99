// Where pack finds its default stub: the i686 stub of the build the tool
// belongs to, <build>/stub/quillmar-sfx-x86.exe for <build>/<tree>/quillmar.
#ifndef QLM_CLI_STUB_LOCATION_H
#define QLM_CLI_STUB_LOCATION_H

#include <string>

std::string DefaultStubPath();

// The stub path for the tool's own executable path (either separator).
std::string StubPathBeside(const std::string& toolPath);

#endif
