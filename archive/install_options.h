// InstallOptions: what an installer's settings area asks of the run beyond
// the payload stream's settings: how the program to run is started, and
// the uninstaller, its registration and the shortcuts an application
// install makes. The area is a list of tagged records (docs/FORMAT.md,
// "The settings area"); this is the one parser of it, for the stub and the
// tool alike.
#ifndef QLM_ARCHIVE_INSTALL_OPTIONS_H
#define QLM_ARCHIVE_INSTALL_OPTIONS_H

#include <stdint.h>

#include "support/kv_string.h"
#include "support/kv_string_list.h"

// The record tags. Each may appear once, but kOptionShortcut, which may
// repeat; a tag not listed here makes the archive unreadable.
enum : uint32_t {
  kOptionRunArguments = 1,    // UTF-8: the program's arguments, as a command line
  kOptionRunDirectory = 2,    // word: kRunInRoot or kRunInCaller
  kOptionRunWhenSilent = 3,   // no bytes: a silent normal-mode run starts the program
  kOptionUninstaller = 16,    // UTF-8 file name (one component) of the uninstaller
  kOptionProductId = 17,      // UTF-8: the product's key under the Uninstall keys
  kOptionProductVersion = 18, // UTF-8: DisplayVersion
  kOptionPublisher = 19,      // UTF-8: Publisher
  kOptionShortcut = 20,       // UTF-8 name, a 0 byte, UTF-8 target (repeatable)
  kOptionScope = 21,          // word: kScopeUser or kScopeMachine
};

enum : uint32_t {
  kRunInCaller = 0,  // the installer's own current directory
  kRunInRoot = 1,    // the extraction root
  kScopeUser = 0,    // per-user registration and Start menu
  kScopeMachine = 1, // per-machine (all users)
};

// The options, decoded. Strings are UTF-8 (empty when absent); an archive
// without a settings area has every option at its default.
struct InstallOptions {
  InstallOptions();

  KV_String RunArguments;
  uint32_t RunDirectory;   // kRunInCaller unless the area says otherwise
  bool RunWhenSilent;
  KV_String Uninstaller;   // empty: no uninstaller
  KV_String ProductId;
  KV_String ProductVersion;
  KV_String Publisher;
  KV_StringList ShortcutNames;    // paths below the Start menu's Programs
  KV_StringList ShortcutTargets;  // paths below the extraction root
  uint32_t Scope;                 // kScopeUser unless the area says otherwise

 private:
  InstallOptions(const InstallOptions&);
  InstallOptions& operator=(const InstallOptions&);
};

// Decodes the size bytes of a decrypted settings area into options (which
// must be at its defaults). Null when every record is well formed; else
// what is wrong (a record past the area's end, an unknown tag, a tag given
// twice, a value out of range, text that is not valid UTF-8 or holds a 0
// byte, a name or path the name rule refuses). Raises KV_Exception code 2
// when memory runs short.
const char* ParseInstallOptions(const unsigned char* area, uint32_t size, InstallOptions& options);

#endif
