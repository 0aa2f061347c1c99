// Text bound for a terminal: names come from archives and command lines, so
// a control character in them must not move the cursor, start an escape
// sequence or forge a line of output.
#ifndef QLM_CLI_TERMINAL_TEXT_H
#define QLM_CLI_TERMINAL_TEXT_H

#include <string>

// utf8 with every C0 control byte and DEL written as \xHH (ESC is \x1b, a
// newline \x0a) and every C1 control (U+0080 to U+009F) as \uHHHH; all other
// text is kept as it is.
std::string TerminalText(const std::string& utf8);

#endif
