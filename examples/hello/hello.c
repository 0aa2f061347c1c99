/* hello: the example program that the demo installer runs. A windowed
   program without any window: it appends "hello ran", its command line and
   its current directory to quillmar-hello.log in the temporary directory
   (beside itself when there is none), then exits on its own. */
#include <direct.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE* OpenLog(const char* self) {
  const char* dir = getenv("TMP");
  if (dir == NULL || *dir == '\0') dir = getenv("TEMP");
  char path[2048];
  if (dir != NULL && *dir != '\0') {
    snprintf(path, sizeof path, "%s\\quillmar-hello.log", dir);
  } else {
    /* No temporary directory: next to the program itself. */
    const char* slash = strrchr(self, '\\');
    int keep = slash != NULL ? (int)(slash - self) + 1 : 0;
    snprintf(path, sizeof path, "%.*squillmar-hello.log", keep, self);
  }
  return fopen(path, "a");
}

int main(int argc, char** argv) {
  FILE* log = OpenLog(argc > 0 ? argv[0] : "");
  if (log == NULL) return 1;
  fputs("hello ran\ncommand line:", log);
  for (int i = 0; i < argc; ++i) fprintf(log, " %s", argv[i]);
  char cwd[2048];
  fprintf(log, "\ncurrent directory: %s\n", _getcwd(cwd, sizeof cwd) ? cwd : "(unknown)");
  fclose(log);
  return 0;
}
