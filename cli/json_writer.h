// JSON text for `list --json`: string literals with every character that
// JSON requires escaped.
#ifndef QLM_CLI_JSON_WRITER_H
#define QLM_CLI_JSON_WRITER_H

#include <string>

// A JSON string literal (quotes included) for UTF-8 text.
std::string JsonString(const std::string& utf8);

#endif
