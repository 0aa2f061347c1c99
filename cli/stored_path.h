// Names of an archive as the name rule judged them (UTF-16, '\\' or '/'
// between components) turned into the host's components and display text.
#ifndef QLM_CLI_STORED_PATH_H
#define QLM_CLI_STORED_PATH_H

#include <string>
#include <vector>

// The components of a judged name form in the host's encoding (see
// HostText). Throws ToolError naming archive when one has no such encoding.
std::vector<std::string> HostComponents(const std::u16string& form, const std::string& archive);

// The components joined with '/'.
std::string JoinComponents(const std::vector<std::string>& components);

#endif
