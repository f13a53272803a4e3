// The table engine operations that the update, translation and maintenance
// code calls, under the names and result codes those callers rely on. This
// is a thin layer of handles over our xBase engine (src/xbase): a handle is a
// pointer, null meaning "none".
//
// Conventions kept from the engine the callers were written for:
//  - an error is remembered in the context as a pending error code (< 0);
//    while one is pending, further operations fail at once; code4errorCode
//    (ctx, 0) clears it;
//  - positioning results: r4success 0 (on a record), r4after 2 (d4seek: on a
//    later key), r4eof 3 (past the end / table empty);
//  - field values live in the current record's buffer; a changed buffer is
//    written when the table moves to another record, is unlocked or closed.
#pragma once

#include <cstdint>
#include <string>

namespace morv::platform {
class Env;
}

namespace morv::engine {

struct CODE4;   // engine context: settings, pending error, open tables
struct DATA4;   // an open table (.dbf with its .dbt)
struct INDEX4;  // an open .mdx production index of a table
struct TAG4;    // one tag of an open index
struct FIELD4;  // one field of an open table

// ---- result codes
inline constexpr int r4success = 0;
inline constexpr int r4found = 1;  // internal; never returned by d4seek
inline constexpr int r4after = 2;
inline constexpr int r4eof = 3;
inline constexpr int r4bof = 4;
inline constexpr int r4locked = 50;
inline constexpr int r4unique = 20;

// ---- error codes (negative; see error4text)
inline constexpr int e4close = -10;
inline constexpr int e4create = -20;
inline constexpr int e4len = -30;
inline constexpr int e4open = -60;
inline constexpr int e4read = -70;
inline constexpr int e4seek = -80;
inline constexpr int e4write = -90;
inline constexpr int e4data = -200;  // .dbf contents contradict the format
inline constexpr int e4fieldName = -210;
inline constexpr int e4fieldType = -220;
inline constexpr int e4memo = -230;   // .dbt damaged or pointer out of range
inline constexpr int e4index = -300;  // .mdx damaged
inline constexpr int e4tagName = -310;
inline constexpr int e4expr = -400;  // key or FOR expression not understood
inline constexpr int e4lock = -500;
inline constexpr int e4memory = -920;
inline constexpr int e4parm = -930;    // bad argument (null handle, bad record number)
inline constexpr int e4result = -950;  // unexpected internal result

// ---- context
// The context opens files through env (tests pass a FaultEnv).
CODE4* code4initP(platform::Env& env);        // null when out of memory
CODE4* code4initP();                          // DefaultEnv()
int code4autoOpen(CODE4* c4, int on);         // 0: d4open does not open the .mdx
int code4accessMode(CODE4* c4, int mode);     // 1: tables opened deny writers
int code4optimizeWrite(CODE4* c4, int on);    // -1/1: buffer writes until flush points
int code4initUndo(CODE4* c4);                 // closes every table; frees the context
int code4errorCode(CODE4* c4, int code);      // sets the pending error; returns the old one
int error4code(CODE4* c4);                    // the pending error, 0 when none
const char* error4text(CODE4* c4, int code);  // static text for a code
// The message of the last error (names file and cause); empty when none.
const char* code4lastErrorMessage(CODE4* c4);

// ---- tables
DATA4* d4open(CODE4* c4, const char* dbf_path);
int d4close(DATA4* d4);
int d4unlock(DATA4* d4);  // writes a changed record, releases locks, flushes
int d4flush(DATA4* d4);
CODE4* d4code(DATA4* d4);
const char* d4alias(DATA4* d4);
long d4recCount(DATA4* d4);
long d4recNoLow(DATA4* d4);  // current record number, 0 when none
int d4top(DATA4* d4);
int d4bottom(DATA4* d4);
int d4skip(DATA4* d4, long n);
int d4go(DATA4* d4, long rec);
int d4deleted(DATA4* d4);  // 1 deleted, 0 live or no record, < 0 an error
int d4delete(DATA4* d4);
int d4recall(DATA4* d4);
int d4appendBlank(DATA4* d4);
// Writes the record buffer to record `rec` (the caller passes d4recNoLow).
int d4writeLow(DATA4* d4, long rec, int unlock, int do_lock);
int d4lockInternal(DATA4* d4, unsigned long rec, int do_unlock_others, int lock_type);
int d4pack(DATA4* d4);
int d4reindex(DATA4* d4);  // rebuilds every tag of every open index
// While on, record changes do not touch the open indexes; they are marked
// stale and d4reindex (which the caller must run) rebuilds them. Used by bulk
// copies that rebuild the index once at the end.
// on == 2 leaves out appends only: until the table is packed, d4seek, and
// d4seekNext from the record a seek found, still answer from the tags, which
// hold the records that were there when it began and none appended since;
// tag order refuses as with 1. A write of one of those records that leaves
// every tag's entry of it as it was costs the tags nothing; one that changes
// an entry first takes the records appended since into the tags (as
// d4indexAppends), then is made in them. Used by walks that append rows
// they keep track of themselves, or that take them in when a seek needs
// them, and rebuild the index at their end.
int d4deferIndexMaintenance(DATA4* d4, int on);
// While appends are left out (2): puts the records appended since into the
// tags, one insert each, so that seeks answer for every record from then on
// (and tag order works until the next append). When the tags cannot answer
// for the records they held (deferral 1, a pack), rebuilds them instead, as
// d4reindex does. Nothing to do when no record changed behind the tags.
int d4indexAppends(DATA4* d4);

// ---- indexes and tags
INDEX4* i4open(DATA4* d4, const char* mdx_path);
int i4close(INDEX4* i4);
TAG4* i4tag(INDEX4* i4, const char* tag_name);  // null (no pending error) when missing
TAG4* d4tag(DATA4* d4, const char* tag_name);   // searches every open index
int d4tagSelectP(DATA4* d4, TAG4* tag);         // null: record order
TAG4* d4tagSelected(DATA4* d4);
// A seek makes the found record current but reads it only when it is first
// used (a field read or assigned, the delete mark, a write): a seek that only
// asks whether a key exists costs no read of the .dbf. A failure of that read
// is an error pending on the context like any other: the accessor that met it
// gives a blank value (f4double2 and d4deleted return the error), and every
// later call that refuses while an error is pending (moves, seeks, writes,
// assignments, locks) fails with it; plain field reads try the read again. A
// caller that acts on field values after a seek checks error4code before
// trusting its outcome.
int d4seek(DATA4* d4, const char* key);
int d4seekNext(DATA4* d4, const char* key);
const char* t4alias(TAG4* t4);
const char* t4expr(TAG4* t4);
const char* t4filter(TAG4* t4);

// ---- fields
FIELD4* d4field(DATA4* d4, const char* name);  // null and e4fieldName pending when missing
int d4numFields(DATA4* d4);
FIELD4* d4fieldJ(DATA4* d4, int j);  // j from 1
const char* f4name(FIELD4* f);
char f4type(FIELD4* f);
unsigned f4len(FIELD4* f);
int f4decimals(FIELD4* f);
const char* f4str(FIELD4* f);  // blank-padded raw text, zero-terminated
long f4int(FIELD4* f);
int f4double2(FIELD4* f, double* value);
void f4assign(FIELD4* f, const char* text);
void f4assignInt(FIELD4* f, long value);
void f4assignDouble(FIELD4* f, double value);
// True when f4assignDouble would store the value as a number: false when it
// would fill a numeric or text field with '*' (too wide, not finite), or the
// field cannot take a number at all. Changes nothing.
bool f4numberFits(FIELD4* f, double value);
void f4assignField(FIELD4* target, FIELD4* source);
// Whether f4assignField(target, source) keeps the current value of source,
// changing nothing (xbase::ConversionKeepsValue; a memo target keeps any
// text, a memo source is judged as its text). False also when the source
// record cannot be read (its error pending).
bool f4fieldFits(FIELD4* target, FIELD4* source);
// False when no value of source can fail f4fieldFits into target.
bool f4fieldCanLose(FIELD4* target, FIELD4* source);
// f4assignField, telling whether the value was kept (f4fieldFits) from the
// one conversion it makes.
bool f4assignFieldKept(FIELD4* target, FIELD4* source);
const char* f4memoStr(FIELD4* f);
unsigned f4memoLen(FIELD4* f);
int f4memoAssign(FIELD4* f, const char* text);
int f4memoAssignN(FIELD4* f, const char* text, unsigned len);

}  // namespace morv::engine
