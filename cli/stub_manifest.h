// The process manifest of a stub (resource type RT_MANIFEST, id 1): the
// execution level its requestedExecutionLevel element asks for, read and
// rewritten in the text; the stub's resources are rebuilt around it (pe/).
#ifndef QLM_CLI_STUB_MANIFEST_H
#define QLM_CLI_STUB_MANIFEST_H

#include <string>

#include "pe/resource_tree.h"

// The process manifest's languages in a stub's resources, or null.
ResourceTree::Languages* ProcessManifests(ResourceTree& tree);
const ResourceTree::Languages* ProcessManifests(const ResourceTree& tree);

// The level attribute's value of the manifest's requestedExecutionLevel
// element ("asInvoker", "requireAdministrator"...); "" when there is no such
// element or it has no level.
std::string ManifestExecutionLevel(const std::string& manifest);

// Rewrites the element's attributes as level="<level>" uiAccess="false";
// the text may grow or shrink. False (text unchanged) when there is no
// well-formed element.
bool SetManifestExecutionLevel(std::string& manifest, const std::string& level);

#endif
