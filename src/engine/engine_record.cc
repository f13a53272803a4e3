// Tables and their records (engine.h): opening and closing, navigation in
// record order, the record buffer and its writes, deletion marks, record
// locks, pack, and the switches of index upkeep. Index-side operations live
// in engine_index.cc behind the hooks of engine_internal.h.
//
// The record buffer: d4->record holds the current record; assignments change
// only the buffer (and mark it changed); the buffer reaches the file through
// d4writeLow, or implicitly when the table moves, is unlocked, flushed or
// closed. Memo texts assigned to the record are written to the .dbt just
// before the record itself.
#include <algorithm>

#include "engine/engine_internal.h"
#include "xbase/memo_file.h"
#include "xbase/short_copy.h"

namespace morv::engine {
namespace {

using xbase::FieldType;

int CodeForStatus(const Status& s, int fallback) {
  switch (s.code()) {
    case Status::Code::kCorrupt:
    case Status::Code::kUnsupported:
      return fallback == e4open ? e4data : fallback;
    default:
      return fallback;
  }
}

// The buffer now holds the record as it stands in the file (or a blank
// one). The memo pointers as they stand in the file decide which blocks a
// new text may reuse, and while appends are left out of the tags a write
// compares the record's entries before and after; nothing else needs the
// record as it was.
void KeepOriginal(DATA4* d4) {
  d4->unread = false;
  if (d4->has_memo || d4->appends_left_out) {
    d4->original = d4->record;
    d4->original_recno = d4->recno;
  } else {
    d4->original_recno = 0;
  }
}

void ForgetMemos(DATA4* d4) {
  if (!d4->has_memo) return;
  for (FIELD4& f : d4->fields) {
    if (!f.memo_loaded && !f.memo_changed) continue;
    if (f.memo.capacity() > 64 * 1024) {
      std::string().swap(f.memo);
    } else {
      f.memo.clear();
    }
    f.memo_loaded = false;
    f.memo_changed = false;
  }
}

// Writes the changed memo texts of the buffer and points the buffer at them.
int WriteMemos(DATA4* d4) {
  if (!d4->has_memo) return r4success;
  xbase::MemoFile* memo = d4->table->memo();
  for (FIELD4& f : d4->fields) {
    if (!f.memo_changed) continue;
    if (memo == nullptr) {
      return SetError(d4->code, e4memo, Status::Internal(d4->table->path(), "no memo file"));
    }
    char* p = reinterpret_cast<char*>(d4->record.data() + f.info->offset);
    uint32_t old_block = 0;
    // The block the record pointed to as it stands in the file: only those
    // blocks may be reused.
    const char* q = reinterpret_cast<const char*>(d4->original.data() + f.info->offset);
    if (!xbase::ParseMemoPointer(memo->path(), q, f.info->length, &old_block).ok()) old_block = 0;
    if (!OnRecord(d4)) old_block = 0;
    uint32_t block = 0;
    Status s = memo->Write(old_block, f.memo.data(), f.memo.size(), &block);
    if (!s.ok()) return SetError(d4->code, e4memo, s);
    xbase::FormatMemoPointer(block, p, f.info->length);
    f.memo_changed = false;
  }
  return r4success;
}

int WriteBuffer(DATA4* d4, long rec) {
  int rc = WriteMemos(d4);
  if (rc != r4success) return rc;
  const bool current = rec == d4->recno;
  const uint8_t* before =
      current && d4->original_recno == rec && (d4->has_memo || d4->appends_left_out)
          ? d4->original.data()
          : nullptr;
  // Appends left out, a record the tags hold: a change of its entries is
  // made in them (after the records appended since, which the tags must
  // hold first for a unique tag's next holder of a key to be right), so
  // that seeks go on answering; other changes leave the tags as they are.
  bool tell = false;
  std::vector<uint8_t> read_back;
  if (d4->seeks_on_old_records && rec <= d4->indexed_records) {
    if (before == nullptr) {
      read_back.resize(d4->record.size());
      Status s = d4->table->ReadRecord(static_cast<uint32_t>(rec), read_back.data());
      if (!s.ok()) return SetError(d4->code, e4read, s);
      before = read_back.data();
    }
    if (!IndexesKeepEntries(d4, rec, before, d4->record.data())) {
      if ((rc = IndexesTakeAppends(d4)) != r4success) return rc;
      tell = true;
    }
  }
  if (tell) d4->table->SetObserversSuspended(false);
  Status s = d4->table->WriteRecord(static_cast<uint32_t>(rec), d4->record.data(),
                                    current && d4->has_memo ? d4->original.data() : before);
  if (tell) d4->table->SetObserversSuspended(true);
  if (!s.ok()) return SetError(d4->code, e4write, s);
  if (current) {
    KeepOriginal(d4);
    d4->changed = false;
  }
  return r4success;
}

}  // namespace

// ---- helpers shared with the index side

void BlankRecord(DATA4* d4) { std::fill(d4->record.begin(), d4->record.end(), ' '); }

void SetEof(DATA4* d4) {
  d4->recno = static_cast<long>(d4->table->record_count()) + 1;
  BlankRecord(d4);
  KeepOriginal(d4);
  d4->changed = false;
  ForgetMemos(d4);
}

int FlushRecord(DATA4* d4) {
  if (!d4->changed) return r4success;
  if (!OnRecord(d4)) {
    d4->changed = false;
    return r4success;
  }
  return WriteBuffer(d4, d4->recno);
}

int GoRecord(DATA4* d4, long recno) {
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  if (recno < 1 || recno > static_cast<long>(d4->table->record_count())) {
    return SetError(
        d4->code, e4parm,
        Status::InvalidArgument(d4->table->path(), "no record " + std::to_string(recno)));
  }
  Status s = d4->table->ReadRecord(static_cast<uint32_t>(recno), d4->record.data());
  if (!s.ok()) return SetError(d4->code, e4read, s);
  d4->recno = recno;
  KeepOriginal(d4);
  d4->changed = false;
  ForgetMemos(d4);
  return r4success;
}

void GoRecordUnread(DATA4* d4, long recno) {
  d4->recno = recno;
  d4->unread = true;
  d4->changed = false;
  ForgetMemos(d4);
}

int ReadUnread(DATA4* d4) {
  Status s = d4->table->ReadRecord(static_cast<uint32_t>(d4->recno), d4->record.data());
  if (!s.ok()) return SetError(d4->code, e4read, s);
  KeepOriginal(d4);
  return r4success;
}

// ---- tables

DATA4* d4open(CODE4* c4, const char* dbf_path) {
  if (c4 == nullptr || dbf_path == nullptr) {
    if (c4 != nullptr) SetError(c4, e4parm, Status::InvalidArgument("d4open", "no path"));
    return nullptr;
  }
  if (Pending(c4)) return nullptr;
  xbase::TableOptions options;
  options.share = c4->access_mode == 0 ? platform::Share::kAll : platform::Share::kDenyWrite;
  std::unique_ptr<xbase::Table> table;
  Status s = xbase::Table::Open(*c4->env, dbf_path, options, &table);
  if (!s.ok()) {
    SetError(c4, CodeForStatus(s, e4open), s);
    return nullptr;
  }
  auto* d4 = new DATA4();
  d4->code = c4;
  d4->table = std::move(table);
  d4->alias = d4->table->schema().alias;
  d4->record.assign(d4->table->schema().record_length, ' ');
  d4->original = d4->record;
  d4->fields.resize(d4->table->schema().fields.size());
  for (size_t i = 0; i < d4->fields.size(); ++i) {
    d4->fields[i].data = d4;
    d4->fields[i].info = &d4->table->schema().fields[i];
    d4->has_memo |= d4->fields[i].info->type == FieldType::kMemo;
  }
  c4->tables.push_back(d4);
  if (c4->auto_open != 0 && d4->table->header().production_index) {
    int rc = IndexesOpenProduction(d4);
    if (rc < 0) {
      Status error = c4->last_error;
      d4close(d4);
      SetError(c4, rc, error);
      return nullptr;
    }
  }
  return d4;
}

int d4close(DATA4* d4) {
  if (d4 == nullptr) return e4parm;
  CODE4* c4 = d4->code;
  // Closing always closes, pending error or not; a changed record is still
  // written so nothing assigned is lost.
  int saved = c4->error;
  c4->error = 0;
  int rc = FlushRecord(d4);
  int ri = IndexesClose(d4);
  if (rc == r4success && ri < 0) rc = ri;
  Status s = d4->table->Close();
  if (!s.ok() && rc == r4success) rc = SetError(c4, e4close, s);
  if (saved < 0)
    c4->error = saved;
  else if (rc < 0)
    c4->error = rc;
  c4->tables.erase(std::remove(c4->tables.begin(), c4->tables.end(), d4), c4->tables.end());
  delete d4;
  return rc;
}

int d4flush(DATA4* d4) {
  if (d4 == nullptr) return e4parm;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  int ri = IndexesFlush(d4);
  if (ri < 0) return ri;
  Status s = d4->table->Flush();
  if (!s.ok()) return SetError(d4->code, e4write, s);
  return r4success;
}

int d4unlock(DATA4* d4) {
  if (d4 == nullptr) return e4parm;
  int rc = d4flush(d4);
  Status s = d4->table->UnlockAll();
  if (rc == r4success && !s.ok()) rc = SetError(d4->code, e4lock, s);
  return rc;
}

CODE4* d4code(DATA4* d4) { return d4 == nullptr ? nullptr : d4->code; }
const char* d4alias(DATA4* d4) { return d4 == nullptr ? "" : d4->alias.c_str(); }
long d4recCount(DATA4* d4) {
  return d4 == nullptr ? e4parm : static_cast<long>(d4->table->record_count());
}
long d4recNoLow(DATA4* d4) { return d4 == nullptr ? 0 : d4->recno; }

// Positions on the first (top) or last record in the selected order.
static int GoToEnd(DATA4* d4, bool top) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  long rec = 0;
  if (d4->selected_tag != nullptr) {
    rc = top ? TagTop(d4, &rec) : TagBottom(d4, &rec);
    if (rc < 0) return rc;
  } else {
    rec = top ? (d4->table->record_count() == 0 ? 0 : 1)
              : static_cast<long>(d4->table->record_count());
  }
  if (rec == 0) {
    SetEof(d4);
    return r4eof;
  }
  int g = GoRecord(d4, rec);
  return g != r4success ? g : rc;
}

int d4top(DATA4* d4) { return GoToEnd(d4, true); }

int d4bottom(DATA4* d4) { return GoToEnd(d4, false); }

int d4skip(DATA4* d4, long n) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  long count = static_cast<long>(d4->table->record_count());
  if (d4->selected_tag != nullptr) {
    long rec = 0;
    rc = TagSkip(d4, n, &rec);
    if (rc < 0) return rc;
    if (rec == 0) {
      SetEof(d4);
      return r4eof;
    }
    int g = GoRecord(d4, rec);
    return g != r4success ? g : rc;
  }
  if (d4->recno > count && n >= 0) {
    SetEof(d4);
    return r4eof;
  }
  long long target = static_cast<long long>(d4->recno) + n;
  if (target > count) {
    SetEof(d4);
    return r4eof;
  }
  if (target < 1) {
    if (count == 0) {
      SetEof(d4);
      return r4eof;
    }
    int g = GoRecord(d4, 1);
    return g != r4success ? g : r4bof;
  }
  return GoRecord(d4, static_cast<long>(target));
}

int d4go(DATA4* d4, long rec) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  return GoRecord(d4, rec);
}

int d4deleted(DATA4* d4) {
  if (d4 == nullptr || !OnRecord(d4)) return 0;
  if (int rc = LoadRecord(d4); rc != r4success) return rc;
  return d4->record[0] == '*' ? 1 : 0;
}

static int SetDeletionFlag(DATA4* d4, char flag) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  if (!OnRecord(d4)) {
    return SetError(d4->code, e4parm,
                    Status::InvalidArgument(d4->table->path(), "no current record"));
  }
  if (int rc = LoadRecord(d4); rc != r4success) return rc;
  if (d4->record[0] != static_cast<uint8_t>(flag)) {
    d4->record[0] = static_cast<uint8_t>(flag);
    d4->changed = true;
  }
  return r4success;
}

int d4delete(DATA4* d4) { return SetDeletionFlag(d4, '*'); }
int d4recall(DATA4* d4) { return SetDeletionFlag(d4, ' '); }

int d4appendBlank(DATA4* d4) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  BlankRecord(d4);
  uint32_t recno = 0;
  Status s = d4->table->AppendRecord(d4->record.data(), &recno);
  if (!s.ok()) {
    // Still on the record it was on, which is read again when next used:
    // the blank buffer must never be written over it.
    d4->unread = OnRecord(d4);
    d4->changed = false;
    return SetError(d4->code, e4write, s);
  }
  d4->recno = static_cast<long>(recno);
  KeepOriginal(d4);
  d4->changed = false;
  ForgetMemos(d4);
  return r4success;
}

int d4writeLow(DATA4* d4, long rec, int unlock, int do_lock) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  if (rec < 1 || rec > static_cast<long>(d4->table->record_count())) {
    return SetError(
        d4->code, e4parm,
        Status::InvalidArgument(d4->table->path(), "cannot write record " + std::to_string(rec)));
  }
  if (int rc = LoadRecord(d4); rc != r4success) return rc;
  // A table opened with other writers denied needs no lock to be written
  // safely; in shared mode the record is locked first as asked.
  if (do_lock != 0 && d4->code->access_mode == 0) {
    Status s = d4->table->LockRecord(static_cast<uint32_t>(rec));
    if (s.code() == Status::Code::kBusy) return r4locked;
    if (!s.ok()) return SetError(d4->code, e4lock, s);
  }
  int rc = WriteBuffer(d4, rec);
  if (rc != r4success) return rc;
  if (unlock != 0) return d4unlock(d4);
  return r4success;
}

int d4lockInternal(DATA4* d4, unsigned long rec, int do_unlock_others, int lock_type) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  if (rec < 1 || rec > d4->table->record_count()) {
    return SetError(
        d4->code, e4parm,
        Status::InvalidArgument(d4->table->path(), "cannot lock record " + std::to_string(rec)));
  }
  xbase::Table& table = *d4->table;
  const uint32_t recno = static_cast<uint32_t>(rec);
  if (do_unlock_others != 0) {
    int rc = FlushRecord(d4);
    if (rc != r4success) return rc;
    if (table.RangeLockCovers(recno)) return r4success;
    Status u = table.UnlockAll();
    if (!u.ok()) return SetError(d4->code, e4lock, u);
  }
  // A table opened with other writers denied: while it is open no other
  // handle, in any program, may write the file, and under the dBASE lock
  // protocol a program locks a record only to write it (readers take no
  // lock). So the one lock of every record's byte, held until the table is
  // unlocked or closed, stands for each record's lock as it comes (with its
  // release of the one before): it refuses every lock another program
  // could ask for a record this table locks, and the records it keeps
  // locked after their turn no program may write meanwhile anyway. One
  // call instead of a lock and a release per record (a server round trip
  // each under Wine). Busy means another handle holds some record's byte:
  // then this record's own byte decides, as it always did.
  if (table.share() == platform::Share::kDenyWrite && !table.HoldsAnyLock()) {
    Status s = table.LockEveryRecord();
    if (s.ok() && table.HoldsLock(recno)) return r4success;
    if (!s.ok() && s.code() != Status::Code::kBusy) return SetError(d4->code, e4lock, s);
  }
  Status s = table.LockRecord(recno);
  if (s.code() == Status::Code::kBusy) return r4locked;
  if (!s.ok()) return SetError(d4->code, e4lock, s);
  return r4success;
}

int d4pack(DATA4* d4) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  d4->seeks_on_old_records = false;  // renumbered
  Status s = d4->table->Pack();
  if (!s.ok()) return SetError(d4->code, e4write, s);
  d4->recno = 0;
  BlankRecord(d4);
  KeepOriginal(d4);
  ForgetMemos(d4);
  if (!d4->indexes.empty()) return d4reindex(d4);
  return r4success;
}

int d4reindex(DATA4* d4) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  rc = IndexesReindex(d4);
  if (rc < 0) return rc;
  d4->table->ClearObserversStale();
  if (d4->appends_left_out) {
    d4->seeks_on_old_records = true;
    d4->indexed_records = static_cast<long>(d4->table->record_count());
  }
  return r4success;
}

int d4deferIndexMaintenance(DATA4* d4, int on) {
  if (d4 == nullptr) return e4parm;
  d4->defer_index = on != 0;
  d4->table->SetObserversSuspended(on != 0);
  d4->appends_left_out = on == 2;
  // Only tags that are right so far may go on answering.
  d4->seeks_on_old_records = on == 2 && !d4->table->observers_stale();
  d4->indexed_records = static_cast<long>(d4->table->record_count());
  // A write compares the record with the file's: a buffer that is the
  // file's record is that already.
  if (d4->appends_left_out && !d4->has_memo && !d4->changed && !d4->unread && OnRecord(d4)) {
    d4->original = d4->record;
    d4->original_recno = d4->recno;
  }
  return r4success;
}

int d4indexAppends(DATA4* d4) {
  if (d4 == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  if (d4->indexes.empty() || !d4->table->observers_stale()) return r4success;
  if (!d4->seeks_on_old_records) return d4reindex(d4);
  return IndexesTakeAppends(d4);
}

}  // namespace morv::engine
