// The handles behind engine.h, shared by the context (engine_context.cc),
// the record side (engine_record.cc, engine_field.cc) and the index side
// (engine_index.cc).
//
// The seam: DATA4 holds its open indexes and the selected tag; the record
// side never looks inside an INDEX4 or TAG4. Where record-side operations need the
// index side they call the hooks declared at the end of this file, which the
// index side implements. An open index learns of record changes by
// registering a RecordObserver with d4->table (AddObserver); while
// d4deferIndexMaintenance is on, the table suspends its observers and marks
// them stale, and d4reindex (IndexesReindex) must rebuild.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/env.h"
#include "platform/status.h"
#include "xbase/table.h"

namespace morv::engine {

struct CODE4 {
  platform::Env* env = nullptr;
  int auto_open = 1;
  int access_mode = 0;
  int optimize_write = 0;
  int error = 0;             // pending error code (< 0), 0 when none
  Status last_error;         // the failure behind the last error
  std::string last_message;  // its text (last_error.ToString())
  std::vector<DATA4*> tables;
};

struct FIELD4 {
  DATA4* data = nullptr;
  const xbase::FieldInfo* info = nullptr;
  std::string text;  // f4str's buffer
  std::string memo;  // the current record's memo text, once read
  bool memo_loaded = false;
  bool memo_changed = false;  // memo to be written with the record
};

struct DATA4 {
  CODE4* code = nullptr;
  std::unique_ptr<xbase::Table> table;
  std::string alias;
  std::vector<uint8_t> record;    // the current record's buffer
  std::vector<uint8_t> original;  // the record as last read or written
                                  // (kept for tables with memo fields and
                                  // while appends are left out of the tags)
  long original_recno = 0;        // the record `original` holds, 0 when none
  bool has_memo = false;          // a field is of type M
  long recno = 0;                 // 0: none yet; record count + 1: end of file
  bool changed = false;           // buffer differs from the file
  // recno names a record whose bytes are not in the buffer yet: a seek
  // leaves the read to the first use of the record (LoadRecord).
  bool unread = false;
  std::vector<FIELD4> fields;  // fixed at open: handles stay valid
  // Index side.
  std::vector<INDEX4*> indexes;
  TAG4* selected_tag = nullptr;
  bool defer_index = false;
  // d4deferIndexMaintenance(d4, 2): the tags hold records 1..indexed_records
  // as they are (a write that changes their entries takes the records
  // appended since in first, then is made in the tags), and seeks may use
  // them, until a pack.
  bool appends_left_out = false;
  bool seeks_on_old_records = false;
  long indexed_records = 0;
};

// ---- helpers shared by the parts of the engine
// An error is pending on the context: operations that refuse then fail at
// once with it.
inline bool Pending(CODE4* c4) { return c4 != nullptr && c4->error < 0; }
// The table stands on one of its records (not before the first or past the
// last).
inline bool OnRecord(DATA4* d4) {
  return d4->recno >= 1 && d4->recno <= static_cast<long>(d4->table->record_count());
}
// Records an error as pending in the context; returns code.
int SetError(CODE4* c4, int code, const Status& status);
// Loads record recno (1..count) into the buffer after writing a changed
// one; returns r4success or an error.
int GoRecord(DATA4* d4, long recno);
// Makes recno (1..count) current without reading it: the buffer is read by
// the first LoadRecord. The changed record must have been written already.
void GoRecordUnread(DATA4* d4, long recno);
int ReadUnread(DATA4* d4);
// Everything that reads or changes the buffer calls this first. A failed
// read sets the error pending and leaves the record unread, so nothing
// stale is ever written back and a later call may try again.
inline int LoadRecord(DATA4* d4) { return d4->unread ? ReadUnread(d4) : r4success; }
// Writes the buffer when it changed (the implicit write of record moves).
int FlushRecord(DATA4* d4);
// Positions past the last record with a blank buffer.
void SetEof(DATA4* d4);
// Blanks the buffer (all spaces, live).
void BlankRecord(DATA4* d4);

// ---- hooks implemented by the index side
// Tag-order positioning of d4->selected_tag. *recno is the record to go to
// (0 for none); results r4success, r4eof, r4bof, or an error set with
// SetError.
int TagTop(DATA4* d4, long* recno);
int TagBottom(DATA4* d4, long* recno);
int TagSkip(DATA4* d4, long n, long* recno);  // from d4->recno
// Rebuilds every tag of every open index from d4->table (a RecordSource);
// r4success when no index is open.
int IndexesReindex(DATA4* d4);
// Whether a change of record recno from before to after leaves every tag of
// every open index as it is (an index to be rebuilt: false).
bool IndexesKeepEntries(DATA4* d4, long recno, const uint8_t* before, const uint8_t* after);
// Appends left out: puts records indexed_records + 1 .. count, as the file
// holds them, into every open index, as their appends would have; the tags
// then hold every record (indexed_records = count).
int IndexesTakeAppends(DATA4* d4);
// Writes what the open indexes buffer (at unlock and flush).
int IndexesFlush(DATA4* d4);
// Closes every open index of the table (at d4close); reports the first error.
int IndexesClose(DATA4* d4);
// d4open with auto-open on and the production-index flag set.
int IndexesOpenProduction(DATA4* d4);

}  // namespace morv::engine
