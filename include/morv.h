/*
 * morv.h: the interface of morv.dll for the program that loads it (the
 * installer of the claims billing application, or any other host).
 *
 * morv.dll is a 32-bit Windows DLL with four exports. Each takes one
 * argument, a pointer to the host's call block, uses the standard Windows
 * calling convention (__stdcall: arguments on the stack, removed by the
 * callee) and returns a 32-bit signed result: MORV_OK (0) for success,
 * MORV_FAILED (-1) for failure. The exports are undecorated
 * ("UpdateDatabaseStructures", not "_UpdateDatabaseStructures@4"), with the
 * ordinals 1 to 4 in the order declared below, so a host finds them with
 * GetProcAddress(library, "UpdateDatabaseStructures").
 *
 * A host calls one export at a time, from one thread; each call stands
 * alone and finds the installation from the current user's registry key
 * Software\Vestholm\Tavik32\General. BackupRevenueCodeChargeData goes before
 * the revenue code table is replaced and RestoreRevenueCodeChargeData after.
 *
 * This file is C89 and C++; the library is built against it, so the layout
 * below is the one it reads.
 */
#ifndef MORV_H
#define MORV_H

#include <stddef.h>

#if defined(_WIN32)
#define MORV_CALL __stdcall
#else
#define MORV_CALL
#endif

#define MORV_OK 0
#define MORV_FAILED (-1)

/*
 * The host variable that carries the reason for a failure, and its name as
 * it is stored in a name slot: the host keeps every variable under its name
 * enclosed in percent signs.
 */
#define MORV_ERR_VARIABLE "MORV_ERR"
#define MORV_ERR_SLOT_NAME "%" MORV_ERR_VARIABLE "%"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * THostCallBlock: laid out by the host, 44 bytes, little-endian, 32-bit
 * pointers, 32-bit signed integers. The library reads the fields below and
 * writes only into the variable table (the two arrays, and VariableCount
 * when it appends a variable).
 *
 *   OFFSET SIZE FIELD
 *        0   12 HostReserved0   the host's; never read or written
 *       12    4 NameWidth       bytes per slot of the name array
 *       16    4 ValueWidth      bytes per slot of the value array
 *       20    4 VariableCount   slots 0 .. VariableCount-1 are in use
 *       24    4 Names           slot i at Names + i * NameWidth
 *       28    4 Values          slot i at Values + i * ValueWidth
 *       32    8 HostReserved32  the host's; never read or written
 *       40    4 ParameterText   zero-terminated text, or NULL
 *
 * Name slot i and value slot i belong together; each holds a zero-terminated
 * text. ParameterText is read only by UpdateDatabaseStructures: the installed
 * application version as four numbers separated by dots ("2.45.0.300"), or
 * empty or NULL, when the version comes from the version resource of
 * TAVIK32.EXE in the application's server directory.
 *
 * The MORV_ERR protocol. On success an export leaves the variable table as
 * it was (a MORV_ERR left by an earlier call stays). On failure it writes
 * one message (a fixed text such as "Update0203- Unable to copy clone table
 * files.") as the variable MORV_ERR:
 *   - the first slot i < VariableCount whose name is exactly "%MORV_ERR%"
 *     (case-sensitive) gets the message as its value; its name is not
 *     rewritten;
 *   - else the library appends: "%MORV_ERR%" into name slot VariableCount,
 *     the message into value slot VariableCount, and adds 1 to
 *     VariableCount. The block gives no capacity, so the host must have
 *     room for one slot more than VariableCount.
 * A message longer than ValueWidth - 1 bytes is cut to fit with its zero;
 * with NameWidth below 11 ("%MORV_ERR%" and its zero) nothing is appended.
 * A NULL block or array, a width of 0 or less or a negative count leaves
 * the block untouched (the result still says -1). The cause behind an
 * update's message (the path and the system's error) is in morv.log in the
 * installation's "update\backup\" folder.
 */
typedef struct THostCallBlock {
  unsigned char HostReserved0[12];
  int NameWidth;
  int ValueWidth;
  int VariableCount;
  char *Names;
  char *Values;
  unsigned char HostReserved32[8];
  const char *ParameterText;
} THostCallBlock;

/*
 * The layout holds wherever pointers are 32 bits wide, as in the DLL and
 * every host that loads it; a 64-bit build of the library (its own tests)
 * keeps its own pointer width.
 */
#define MORV_AT_(field, offset) (sizeof(void *) != 4 || offsetof(THostCallBlock, field) == (offset))
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
static_assert(sizeof(int) == 4, "morv.h: int must be 32 bits wide");
static_assert(sizeof(void *) != 4 || sizeof(THostCallBlock) == 44,
              "morv.h: THostCallBlock must be 44 bytes");
static_assert(MORV_AT_(NameWidth, 12), "morv.h: NameWidth must be at offset 12");
static_assert(MORV_AT_(ValueWidth, 16), "morv.h: ValueWidth must be at offset 16");
static_assert(MORV_AT_(VariableCount, 20), "morv.h: VariableCount must be at offset 20");
static_assert(MORV_AT_(Names, 24), "morv.h: Names must be at offset 24");
static_assert(MORV_AT_(Values, 28), "morv.h: Values must be at offset 28");
static_assert(MORV_AT_(HostReserved32, 32), "morv.h: HostReserved32 must be at offset 32");
static_assert(MORV_AT_(ParameterText, 40), "morv.h: ParameterText must be at offset 40");
#else
/* C89 has no static assertion: an array of negative size fails to compile. */
typedef char MorvCheckIntWidth[sizeof(int) == 4 ? 1 : -1];
typedef char MorvCheckBlockSize[sizeof(void *) != 4 || sizeof(THostCallBlock) == 44 ? 1 : -1];
typedef char MorvCheckNameWidth[MORV_AT_(NameWidth, 12) ? 1 : -1];
typedef char MorvCheckValueWidth[MORV_AT_(ValueWidth, 16) ? 1 : -1];
typedef char MorvCheckVariableCount[MORV_AT_(VariableCount, 20) ? 1 : -1];
typedef char MorvCheckNames[MORV_AT_(Names, 24) ? 1 : -1];
typedef char MorvCheckValues[MORV_AT_(Values, 28) ? 1 : -1];
typedef char MorvCheckHostReserved32[MORV_AT_(HostReserved32, 32) ? 1 : -1];
typedef char MorvCheckParameterText[MORV_AT_(ParameterText, 40) ? 1 : -1];
#endif
#undef MORV_AT_

/* The type of every export, for the pointer GetProcAddress returns. */
typedef int(MORV_CALL *MorvExportFunction)(THostCallBlock *block);

/*
 * Finds the installed application version (ParameterText, else
 * TAVIK32.EXE) and applies every table structure update that version still
 * needs; when one fails, the updates of the call are rolled back from their
 * backups and MORV_ERR names the failed update.
 */
int MORV_CALL UpdateDatabaseStructures(THostCallBlock *block);

/*
 * Repairs the .dbf headers whose record count and file size disagree and
 * rebuilds the production index of every table listed in TAVIK32.INI and of
 * every claim archive table.
 */
int MORV_CALL ReindexAllDatabaseFiles(THostCallBlock *block);

/* Writes the charges of the revenue code table to a text dump. */
int MORV_CALL BackupRevenueCodeChargeData(THostCallBlock *block);

/* Writes the charges of the dump back into the new revenue code table. */
int MORV_CALL RestoreRevenueCodeChargeData(THostCallBlock *block);

#ifdef __cplusplus
}
#endif

#endif /* MORV_H */
