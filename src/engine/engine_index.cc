// The index side of engine.h: open .mdx production indexes of a table, tag
// selection, seeks and tag-ordered positioning, and key maintenance through
// the table's observers (see engine_internal.h for the seam).
//
// An INDEX4 is the table's observer for one open .mdx; it forwards every
// append and change to the index. A pack only marks it for rebuilding,
// because d4pack calls d4reindex right after. A TAG4 keeps a cursor in its
// tag; before the cursor is used it is checked against the current record
// (and against changes of the tree since it was placed), and placed again
// from the record's key and number when it no longer matches.
#include <algorithm>
#include <cstring>

#include "engine/engine_internal.h"
#include "xbase/mdx/mdx_file.h"

namespace morv::engine {

using xbase::mdx::Cursor;
using xbase::mdx::MdxFile;
using xbase::mdx::Tag;

struct TAG4 {
  INDEX4* index = nullptr;
  int slot = 0;  // the tag's place in the file (tags are reloaded by rebuilds)
  Cursor cursor;
  bool placed = false;
  std::string alias, expr, filter;
};

struct INDEX4 : public xbase::RecordObserver {
  DATA4* data = nullptr;
  std::unique_ptr<MdxFile> file;
  std::vector<std::unique_ptr<TAG4>> tags;
  bool needs_rebuild = false;

  Status OnAppend(const xbase::RecordView& record) override {
    if (needs_rebuild) return Status::OK();
    return file->OnAppend(record);
  }
  Status OnChange(const xbase::RecordView& before, const xbase::RecordView& after) override {
    if (needs_rebuild) return Status::OK();
    return file->OnChange(before, after);
  }
  Status OnRenumbered() override {
    needs_rebuild = true;
    return Status::OK();
  }
};

namespace {

Tag& TagOf(TAG4* t) { return t->index->file->tag(t->slot); }

int IndexError(CODE4* c4, const Status& s) {
  int code = e4index;
  switch (s.code()) {
    case Status::Code::kNotFound:
    case Status::Code::kAccessDenied:
    case Status::Code::kBusy:
      code = e4open;
      break;
    case Status::Code::kNoSpace:
    case Status::Code::kIoError:
      code = e4write;
      break;
    default:
      break;
  }
  return SetError(c4, code, s);
}

void RefreshNames(INDEX4* i4) {
  for (auto& t : i4->tags) {
    Tag& tag = TagOf(t.get());
    t->alias = tag.name();
    t->expr = tag.key_expression();
    t->filter = tag.for_expression();
  }
}

// Records changed while index maintenance was deferred: the tags do not know
// them, so tag order and seeks refuse until d4reindex has run (a wrong
// answer would be worse than an error).
int StaleCheck(DATA4* d4, bool seek = false) {
  if (!d4->table->observers_stale() || d4->indexes.empty()) return r4success;
  // Appends left out: the tags still hold every other record as it is.
  if (seek && d4->seeks_on_old_records) return r4success;
  return SetError(
      d4->code, e4index,
      Status::Internal(d4->table->path(),
                       "records changed while index maintenance was deferred: d4reindex first"));
}

// The selected tag, or the first tag of the first open index.
TAG4* SeekTag(DATA4* d4) {
  if (d4->selected_tag != nullptr) return d4->selected_tag;
  for (INDEX4* i4 : d4->indexes)
    if (!i4->tags.empty()) return i4->tags[0].get();
  return nullptr;
}

// Places the tag's cursor on the current record: on its entry, or (when the
// record has none, e.g. outside the filter) on the first entry after its
// key. *on_entry tells which.
int PlaceOnCurrent(DATA4* d4, TAG4* t, bool* on_entry) {
  MdxFile& f = *t->index->file;
  Tag& tag = TagOf(t);
  *on_entry = false;
  if (t->placed && t->cursor.valid() && !f.Moved(tag, t->cursor) &&
      t->cursor.recno() == static_cast<uint32_t>(d4->recno)) {
    *on_entry = true;
    return r4success;
  }
  if (int rc = LoadRecord(d4); rc != r4success) return rc;
  xbase::RecordView view{&d4->table->schema(), d4->record.data(), static_cast<uint32_t>(d4->recno)};
  std::string key;
  tag.MakeKey(view, &key);
  Status s = f.Locate(tag, key, static_cast<uint32_t>(d4->recno), &t->cursor);
  if (!s.ok()) return IndexError(d4->code, s);
  t->placed = true;
  *on_entry = t->cursor.valid() && t->cursor.recno() == static_cast<uint32_t>(d4->recno) &&
              tag.Passes(view);
  return r4success;
}

// The record the cursor points at, checked against the table.
int CursorRecord(DATA4* d4, TAG4* t, long* recno) {
  if (!t->cursor.valid()) {
    *recno = 0;
    return r4eof;
  }
  long r = static_cast<long>(t->cursor.recno());
  if (r < 1 || r > static_cast<long>(d4->table->record_count()))
    return SetError(d4->code, e4index,
                    Status::Corrupt(t->index->file->path(),
                                    "tag " + t->alias + " points at record " + std::to_string(r) +
                                        " of " + std::to_string(d4->table->record_count())));
  *recno = r;
  return r4success;
}

}  // namespace

INDEX4* i4open(DATA4* d4, const char* mdx_path) {
  if (d4 == nullptr || mdx_path == nullptr) {
    if (d4 != nullptr)
      SetError(d4->code, e4parm, Status::InvalidArgument("i4open", "no index path"));
    return nullptr;
  }
  if (Pending(d4->code)) return nullptr;
  auto i4 = std::make_unique<INDEX4>();
  i4->data = d4;
  Status s = MdxFile::Open(*d4->code->env, mdx_path, d4->table->schema(), !d4->table->read_only(),
                           &i4->file);
  if (!s.ok()) {
    IndexError(d4->code, s);
    return nullptr;
  }
  i4->file->set_record_source(d4->table.get());
  for (int i = 0; i < i4->file->tag_count(); ++i) {
    auto t = std::make_unique<TAG4>();
    t->index = i4.get();
    t->slot = i;
    i4->tags.push_back(std::move(t));
  }
  RefreshNames(i4.get());
  d4->table->AddObserver(i4.get());
  d4->indexes.push_back(i4.get());
  return i4.release();
}

int i4close(INDEX4* i4) {
  if (i4 == nullptr) return r4success;
  DATA4* d4 = i4->data;
  d4->table->RemoveObserver(i4);
  if (d4->selected_tag != nullptr && d4->selected_tag->index == i4) d4->selected_tag = nullptr;
  d4->indexes.erase(std::remove(d4->indexes.begin(), d4->indexes.end(), i4), d4->indexes.end());
  Status s = i4->file->Close();
  delete i4;
  if (!s.ok()) return SetError(d4->code, e4close, s);
  return r4success;
}

TAG4* i4tag(INDEX4* i4, const char* tag_name) {
  if (i4 == nullptr || tag_name == nullptr) return nullptr;
  Tag* t = i4->file->FindTag(tag_name);
  if (t == nullptr) return nullptr;
  for (auto& tag : i4->tags)
    if (&TagOf(tag.get()) == t) return tag.get();
  return nullptr;
}

TAG4* d4tag(DATA4* d4, const char* tag_name) {
  if (d4 == nullptr) return nullptr;
  for (INDEX4* i4 : d4->indexes)
    if (TAG4* t = i4tag(i4, tag_name)) return t;
  return nullptr;
}

int d4tagSelectP(DATA4* d4, TAG4* tag) {
  if (d4 == nullptr) return e4parm;
  if (tag != nullptr && tag->index->data != d4)
    return SetError(d4->code, e4parm,
                    Status::InvalidArgument("d4tagSelectP", "tag of another table"));
  d4->selected_tag = tag;
  if (tag != nullptr) tag->placed = false;
  return r4success;
}

TAG4* d4tagSelected(DATA4* d4) { return d4 == nullptr ? nullptr : d4->selected_tag; }

namespace {

// What both seeks begin with: the changed record written, the tag to seek
// in, and the text turned into that tag's key.
struct SeekStart {
  TAG4* tag = nullptr;
  std::string key;
  bool partial = false;  // a C key shorter than the tag's: a prefix seek
  // Whether an entry's key is the one sought (begins with it, for a prefix).
  bool Matches(Tag& t, const std::string& entry_key) const {
    return partial ? entry_key.compare(0, key.size(), key) == 0
                   : t.Compare(reinterpret_cast<const uint8_t*>(entry_key.data()),
                               reinterpret_cast<const uint8_t*>(key.data())) == 0;
  }
};

int BeginSeek(DATA4* d4, const char* text, const char* what, SeekStart* start) {
  if (d4 == nullptr || text == nullptr) return e4parm;
  if (Pending(d4->code)) return d4->code->error;
  int rc = FlushRecord(d4);
  if (rc != r4success) return rc;
  if ((rc = StaleCheck(d4, /*seek=*/true)) != r4success) return rc;
  start->tag = SeekTag(d4);
  if (start->tag == nullptr)
    return SetError(d4->code, e4index,
                    Status::InvalidArgument(d4->alias, std::string(what) + " without a tag"));
  Status s = TagOf(start->tag).SeekKey(text, &start->key, &start->partial);
  if (!s.ok()) return SetError(d4->code, e4parm, s);
  return r4success;
}

}  // namespace

// Positions on the first entry not before the text; 0 when its key begins
// with the text (C tags) or equals it (N, D), r4after on a later key,
// r4eof past the end.
int d4seek(DATA4* d4, const char* text) {
  SeekStart start;
  int rc = BeginSeek(d4, text, "d4seek", &start);
  if (rc != r4success) return rc;
  TAG4* t = start.tag;
  Tag& tag = TagOf(t);
  Status s = t->index->file->Seek(tag, start.key, start.partial, &t->cursor);
  if (!s.ok()) return IndexError(d4->code, s);
  t->placed = true;
  long rec = 0;
  rc = CursorRecord(d4, t, &rec);
  if (rc < 0) return rc;
  if (rec == 0) {
    SetEof(d4);
    return r4eof;
  }
  GoRecordUnread(d4, rec);
  return start.Matches(tag, t->cursor.key()) ? r4success : r4after;
}

// Continues a seek: from the current record (when its key matches the
// text) to the next entry; 0 while that one still matches.
int d4seekNext(DATA4* d4, const char* text) {
  SeekStart start;
  int rc = BeginSeek(d4, text, "d4seekNext", &start);
  if (rc != r4success) return rc;
  TAG4* t = start.tag;
  Tag& tag = TagOf(t);
  auto matches = [&](const std::string& k) { return start.Matches(tag, k); };
  long count = static_cast<long>(d4->table->record_count());
  if (d4->recno < 1 || d4->recno > count) return d4seek(d4, text);
  bool on_entry = false;
  rc = PlaceOnCurrent(d4, t, &on_entry);
  if (rc < 0) return rc;
  if (!on_entry || !matches(t->cursor.key())) return d4seek(d4, text);
  Status s = t->index->file->Next(tag, &t->cursor);
  if (!s.ok()) return IndexError(d4->code, s);
  long rec = 0;
  rc = CursorRecord(d4, t, &rec);
  if (rc < 0) return rc;
  if (rec == 0) {
    SetEof(d4);
    return r4eof;
  }
  GoRecordUnread(d4, rec);
  return matches(t->cursor.key()) ? r4success : r4after;
}

const char* t4alias(TAG4* t4) { return t4 == nullptr ? "" : t4->alias.c_str(); }
const char* t4expr(TAG4* t4) { return t4 == nullptr ? "" : t4->expr.c_str(); }
const char* t4filter(TAG4* t4) { return t4 == nullptr ? "" : t4->filter.c_str(); }

namespace {

// Places the selected tag's cursor on its first or last entry.
int TagEnd(DATA4* d4, bool first, long* recno) {
  if (int rc = StaleCheck(d4); rc != r4success) return rc;
  TAG4* t = d4->selected_tag;
  MdxFile& f = *t->index->file;
  Status s = first ? f.First(TagOf(t), &t->cursor) : f.Last(TagOf(t), &t->cursor);
  if (!s.ok()) return IndexError(d4->code, s);
  t->placed = true;
  return CursorRecord(d4, t, recno);
}

}  // namespace

int TagTop(DATA4* d4, long* recno) { return TagEnd(d4, true, recno); }

int TagBottom(DATA4* d4, long* recno) { return TagEnd(d4, false, recno); }

int TagSkip(DATA4* d4, long n, long* recno) {
  if (int rc = StaleCheck(d4); rc != r4success) return rc;
  TAG4* t = d4->selected_tag;
  MdxFile& f = *t->index->file;
  Tag& tag = TagOf(t);
  long count = static_cast<long>(d4->table->record_count());
  *recno = 0;
  if (d4->recno > count) {
    // Past the end: forward stays there, backward starts from the last entry.
    if (n >= 0) return r4eof;
    int rc = TagBottom(d4, recno);
    if (rc != r4success || *recno == 0) return rc;
    ++n;
  } else if (d4->recno < 1) {
    int rc = TagTop(d4, recno);
    if (rc != r4success || *recno == 0) return rc;
    if (n > 0) --n;
  } else {
    bool on_entry = false;
    int rc = PlaceOnCurrent(d4, t, &on_entry);
    if (rc < 0) return rc;
    // Off its entry, the cursor already stands one step forward.
    if (!on_entry && n > 0) --n;
  }
  for (; n > 0 && t->cursor.valid(); --n) {
    Status s = f.Next(tag, &t->cursor);
    if (!s.ok()) return IndexError(d4->code, s);
  }
  bool bof = false;
  for (; n < 0; ++n) {
    Status s = f.Prev(tag, &t->cursor);
    if (!s.ok()) return IndexError(d4->code, s);
    if (!t->cursor.valid()) {
      bof = true;
      s = f.First(tag, &t->cursor);
      if (!s.ok()) return IndexError(d4->code, s);
      break;
    }
  }
  int rc = CursorRecord(d4, t, recno);
  if (rc < 0) return rc;
  return bof && *recno != 0 ? r4bof : rc;
}

int IndexesReindex(DATA4* d4) {
  for (INDEX4* i4 : d4->indexes) {
    Status s = i4->file->Rebuild(*d4->table);
    if (!s.ok()) return IndexError(d4->code, s);
    i4->needs_rebuild = false;
    for (auto& t : i4->tags) t->placed = false;
    RefreshNames(i4);
  }
  return r4success;
}

bool IndexesKeepEntries(DATA4* d4, long recno, const uint8_t* before, const uint8_t* after) {
  const xbase::Schema& schema = d4->table->schema();
  const xbase::RecordView b{&schema, before, static_cast<uint32_t>(recno)};
  const xbase::RecordView a{&schema, after, static_cast<uint32_t>(recno)};
  for (INDEX4* i4 : d4->indexes) {
    if (i4->needs_rebuild || !i4->file->KeepsEntries(b, a)) return false;
  }
  return true;
}

int IndexesTakeAppends(DATA4* d4) {
  const long count = static_cast<long>(d4->table->record_count());
  std::vector<uint8_t> record(d4->table->schema().record_length);
  for (long r = d4->indexed_records + 1; r <= count; ++r) {
    Status s = d4->table->ReadRecord(static_cast<uint32_t>(r), record.data());
    if (!s.ok()) {
      d4->seeks_on_old_records = false;
      return SetError(d4->code, e4read, s);
    }
    const xbase::RecordView view{&d4->table->schema(), record.data(), static_cast<uint32_t>(r)};
    for (INDEX4* i4 : d4->indexes) {
      s = i4->OnAppend(view);
      if (!s.ok()) {
        // Some tags may have it and others not: only a rebuild helps.
        d4->seeks_on_old_records = false;
        return IndexError(d4->code, s);
      }
    }
  }
  d4->indexed_records = count;
  // Every tag is as a rebuild would make it.
  bool all = true;
  for (INDEX4* i4 : d4->indexes) all = all && !i4->needs_rebuild;
  if (all) d4->table->ClearObserversStale();
  return r4success;
}

int IndexesFlush(DATA4* d4) {
  for (INDEX4* i4 : d4->indexes) {
    Status s = i4->file->Flush();
    if (!s.ok()) return IndexError(d4->code, s);
  }
  return r4success;
}

int IndexesClose(DATA4* d4) {
  int rc = r4success;
  while (!d4->indexes.empty()) {
    int r = i4close(d4->indexes.back());
    if (rc == r4success && r < 0) rc = r;
  }
  return rc;
}

int IndexesOpenProduction(DATA4* d4) {
  std::string path = xbase::mdx::MdxPathFor(d4->table->path());
  if (!d4->code->env->FileExists(path))
    return r4success;  // flag set, file missing: tables still open
  return i4open(d4, path.c_str()) == nullptr ? d4->code->error : r4success;
}

}  // namespace morv::engine
