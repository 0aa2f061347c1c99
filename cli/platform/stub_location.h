// Where pack finds its default stub, quillmar-sfx-<arch>.exe: first in the
// installed layout beside the tool (<prefix>/bin/quillmar finds
// <prefix>/share/quillmar/), then in the build the tool belongs to
// (<build>/<tree>/quillmar finds <build>/stub/). --stub bypasses all of this.
#ifndef QLM_CLI_STUB_LOCATION_H
#define QLM_CLI_STUB_LOCATION_H

#include <string>
#include <vector>

// The architectures with a stub of their own; the first is the default.
extern const char* const kStubArchitectures[];
extern const size_t kStubArchitectureCount;

// The file name of the stub for arch ("x86" or "x64").
std::string StubFileName(const std::string& arch);

// The places the stub for arch is looked for, most preferred first, for the
// tool's own executable path (either separator).
std::vector<std::string> StubCandidates(const std::string& toolPath, const std::string& arch);

// The first existing candidate for this tool's own executable, or an empty
// string when none exists.
std::string FindDefaultStub(const std::string& arch);

// The candidates for this tool, for messages that say where it looked.
std::vector<std::string> DefaultStubCandidates(const std::string& arch);

// The path of this tool's own executable.
std::string OwnExecutablePath();

#endif
