// Three hooks of the MinGW-w64 startup code, replaced by the stub's own:
// each library version pulls in code and texts for a case that cannot
// arise in the stub, and the stub must stay small.
#include <windows.h>

#include <math.h>

extern "C" {

// The relocator applies runtime pseudo relocations (references to data
// imported from a DLL without a declaration saying so). The link refuses
// to make any (--disable-runtime-pseudo-reloc), so there is nothing to do.
__attribute__((used)) void _pei386_runtime_relocator(void) {}

// The stub does no floating-point math, so no math error is ever reported.
__attribute__((used)) int _matherr(struct _exception*) { return 0; }

// Installed as the unhandled-exception filter: leave every exception to
// the system, as a program without that filter would.
__attribute__((used)) LONG WINAPI _gnu_exception_handler(EXCEPTION_POINTERS*) {
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // extern "C"
