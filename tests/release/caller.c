/* A host written against include/morv.h alone, in C89: loads morv.dll by
 * name, calls UpdateDatabaseStructures with a call block of its own and
 * prints what the call left: the result, MORV_ERR and the variable count.
 *
 *   caller DLL_PATH VERSION_TEXT     ("-" for no parameter text)
 *
 * Exit code: 0 / 1 for results MORV_OK / MORV_FAILED, 2 when the library or
 * its export cannot be found, 3 for any other result. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "morv.h"

#define SLOTS 4
#define NAME_WIDTH 32
#define VALUE_WIDTH 512

static char names[SLOTS * NAME_WIDTH];
static char values[SLOTS * VALUE_WIDTH];

int main(int argc, char **argv) {
  THostCallBlock block;
  HMODULE library;
  FARPROC address;
  MorvExportFunction update;
  const char *error = "(not set)";
  int result, i;

  if (argc != 3) {
    fprintf(stderr, "usage: caller DLL_PATH VERSION_TEXT\n");
    return 2;
  }
  library = LoadLibraryA(argv[1]);
  if (library == NULL) {
    fprintf(stderr, "caller: cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 2;
  }
  address = GetProcAddress(library, "UpdateDatabaseStructures");
  if (address == NULL) {
    fprintf(stderr, "caller: no export UpdateDatabaseStructures\n");
    FreeLibrary(library);
    return 2;
  }
  update = (MorvExportFunction)address;

  memset(&block, 0, sizeof block);
  block.NameWidth = NAME_WIDTH;
  block.ValueWidth = VALUE_WIDTH;
  block.VariableCount = 0;
  block.Names = names;
  block.Values = values;
  block.ParameterText = strcmp(argv[2], "-") == 0 ? NULL : argv[2];

  result = update(&block);

  for (i = 0; i < block.VariableCount && i < SLOTS; ++i) {
    if (strcmp(names + i * NAME_WIDTH, MORV_ERR_SLOT_NAME) == 0) error = values + i * VALUE_WIDTH;
  }
  printf("result: %d\n", result);
  printf("MORV_ERR: %s\n", error);
  printf("variables: %d\n", block.VariableCount);
  FreeLibrary(library);
  if (result == MORV_OK) return 0;
  return result == MORV_FAILED ? 1 : 3;
}
