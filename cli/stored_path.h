// Paths as an archive stores them (code page bytes, '\\' between components)
// turned into UTF-8 components and display text.
#ifndef QLM_CLI_STORED_PATH_H
#define QLM_CLI_STORED_PATH_H

#include <string>
#include <vector>

class CodePage;

// The UTF-8 components of a stored directory and file name (directory may be
// "" for the root). Throws ToolError naming archive when IsConfinedName
// refuses the stored path (the reader refuses such names already; this keeps
// extract safe alone).
std::vector<std::string> StoredPathComponents(const CodePage& codePage,
                                              const std::string& directory, const std::string& name,
                                              const std::string& archive);

// The components joined with '/'.
std::string JoinComponents(const std::vector<std::string>& components);

#endif
