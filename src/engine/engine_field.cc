// Fields of the current record (engine.h): field handles, their values
// read and assigned by type, memo texts, and the field copy of the common
// field copy with its fast path.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/engine_internal.h"
#include "xbase/field_value.h"
#include "xbase/memo_file.h"
#include "xbase/short_copy.h"

namespace morv::engine {
namespace {

using xbase::FieldInfo;
using xbase::FieldType;

void MarkChanged(FIELD4* f) { f->data->changed = true; }

bool CheckField(FIELD4* f) { return f != nullptr && f->data != nullptr; }

// Assignments need a record to change.
bool CanAssign(FIELD4* f) {
  if (!CheckField(f)) return false;
  DATA4* d4 = f->data;
  if (Pending(d4->code)) return false;
  if (!OnRecord(d4)) {
    SetError(d4->code, e4parm,
             Status::InvalidArgument(
                 d4->table->path(), "field " + f->info->name + " assigned with no current record"));
    return false;
  }
  // The other fields must be the record's own before one of them changes.
  return LoadRecord(d4) == r4success;
}

// A field's bytes in the current record, read first if a seek left it
// unread; null (error pending) when that read fails.
const uint8_t* FieldBytes(FIELD4* f) {
  if (LoadRecord(f->data) != r4success) return nullptr;
  return f->data->record.data() + f->info->offset;
}

int MemoAssign(FIELD4* f, const char* text, size_t len) {
  if (!CanAssign(f)) return CheckField(f) && Pending(f->data->code) ? f->data->code->error : e4parm;
  if (f->info->type != FieldType::kMemo) {
    xbase::AssignText(*f->info, f->data->record.data(), std::string_view(text, len));
  } else {
    f->memo.assign(text, len);
    f->memo_loaded = true;
    f->memo_changed = true;
  }
  MarkChanged(f);
  return r4success;
}

}  // namespace

// ---- fields

FIELD4* d4field(DATA4* d4, const char* name) {
  if (d4 == nullptr) return nullptr;
  if (Pending(d4->code)) return nullptr;
  int i = name == nullptr ? -1 : d4->table->schema().IndexOf(name);
  if (i < 0) {
    SetError(
        d4->code, e4fieldName,
        Status::NotFound(d4->table->path(), std::string("no field ") + (name ? name : "(null)") +
                                                " in table " + d4->alias));
    return nullptr;
  }
  return &d4->fields[static_cast<size_t>(i)];
}

int d4numFields(DATA4* d4) { return d4 == nullptr ? e4parm : static_cast<int>(d4->fields.size()); }

FIELD4* d4fieldJ(DATA4* d4, int j) {
  if (d4 == nullptr) return nullptr;
  if (j < 1 || j > static_cast<int>(d4->fields.size())) {
    SetError(d4->code, e4parm,
             Status::InvalidArgument(d4->table->path(), "no field number " + std::to_string(j)));
    return nullptr;
  }
  return &d4->fields[static_cast<size_t>(j - 1)];
}

const char* f4name(FIELD4* f) { return CheckField(f) ? f->info->name.c_str() : ""; }
char f4type(FIELD4* f) { return CheckField(f) ? f->info->letter() : '\0'; }
unsigned f4len(FIELD4* f) { return CheckField(f) ? f->info->length : 0; }
int f4decimals(FIELD4* f) { return CheckField(f) ? f->info->decimals : 0; }

const char* f4str(FIELD4* f) {
  if (!CheckField(f)) return "";
  const uint8_t* p = FieldBytes(f);
  if (p == nullptr) {
    f->text.assign(f->info->length, ' ');  // callers may rely on the width
  } else {
    // Sized once per field (the text keeps its length), then copied inline:
    // assign() would call the C runtime's memcpy, dear in the 32-bit DLL.
    f->text.resize(f->info->length);
    xbase::CopyShort(f->text.data(), p, f->info->length);
  }
  return f->text.c_str();
}

int f4double2(FIELD4* f, double* value) {
  if (!CheckField(f) || value == nullptr) return e4parm;
  *value = 0;
  const uint8_t* p = FieldBytes(f);
  if (p == nullptr) return f->data->code->error;
  std::string_view v(reinterpret_cast<const char*>(p), f->info->length);
  (void)xbase::ParseNumber(v, value);
  return r4success;
}

long f4int(FIELD4* f) {
  double v = 0;
  if (f4double2(f, &v) != r4success) return 0;
  v = std::trunc(v);
  if (v >= static_cast<double>(std::numeric_limits<long>::max()))
    return std::numeric_limits<long>::max();
  if (v <= static_cast<double>(std::numeric_limits<long>::min()))
    return std::numeric_limits<long>::min();
  return static_cast<long>(v);
}

void f4assign(FIELD4* f, const char* text) {
  if (text == nullptr) text = "";
  if (CheckField(f) && f->info->type == FieldType::kMemo) {
    (void)MemoAssign(f, text, std::strlen(text));
    return;
  }
  if (!CanAssign(f)) return;
  xbase::AssignText(*f->info, f->data->record.data(), text);
  MarkChanged(f);
}

void f4assignDouble(FIELD4* f, double value) {
  if (!CanAssign(f)) return;
  if (f->info->type == FieldType::kMemo) {
    char buf[64];
    xbase::FieldInfo tmp{"", FieldType::kCharacter, 40, 0, 0};
    uint8_t rec[40];
    xbase::AssignNumber(tmp, rec, value);
    std::memcpy(buf, rec, 40);
    std::string_view t = xbase::Trim(std::string_view(buf, 40));
    (void)MemoAssign(f, t.data(), t.size());
    return;
  }
  if (!xbase::AssignNumber(*f->info, f->data->record.data(), value)) {
    SetError(
        f->data->code, e4fieldType,
        Status::InvalidArgument(f->data->table->path(), "field " + f->info->name + " of type " +
                                                            std::string(1, f->info->letter()) +
                                                            " cannot take a number"));
    return;
  }
  MarkChanged(f);
}

bool f4numberFits(FIELD4* f, double value) {
  if (f == nullptr || f->info == nullptr) return false;
  if (f->info->type == FieldType::kMemo) return true;
  // Formatted into a scratch record holding only this field.
  xbase::FieldInfo scratch = *f->info;
  scratch.offset = 0;
  std::string rec(scratch.length, ' ');
  uint8_t* p = reinterpret_cast<uint8_t*>(rec.data());
  if (!xbase::AssignNumber(scratch, p, value)) return false;
  return rec.find_first_not_of('*') != std::string::npos;
}

void f4assignInt(FIELD4* f, long value) { f4assignDouble(f, static_cast<double>(value)); }

const char* f4memoStr(FIELD4* f) {
  if (!CheckField(f)) return "";
  if (f->info->type != FieldType::kMemo) return f4str(f);
  if (!f->memo_loaded) {
    DATA4* d4 = f->data;
    f->memo.clear();
    xbase::MemoFile* memo = d4->table->memo();
    if (OnRecord(d4) && memo != nullptr) {
      const char* p = reinterpret_cast<const char*>(FieldBytes(f));
      if (p == nullptr) return "";
      uint32_t block = 0;
      Status s = xbase::ParseMemoPointer(memo->path(), p, f->info->length, &block);
      if (s.ok()) s = memo->Read(block, &f->memo);
      if (!s.ok()) {
        f->memo.clear();
        SetError(d4->code, e4memo, s);
        return "";
      }
    }
    f->memo_loaded = true;
  }
  return f->memo.c_str();
}

unsigned f4memoLen(FIELD4* f) {
  if (!CheckField(f)) return 0;
  if (f->info->type != FieldType::kMemo) return f->info->length;
  (void)f4memoStr(f);
  return static_cast<unsigned>(f->memo.size());
}

int f4memoAssign(FIELD4* f, const char* text) {
  if (text == nullptr) text = "";
  return MemoAssign(f, text, std::strlen(text));
}

int f4memoAssignN(FIELD4* f, const char* text, unsigned len) {
  if (text == nullptr) len = 0;
  return MemoAssign(f, text == nullptr ? "" : text, len);
}

// Field-sized copies (1 to 254 bytes) in 8-byte steps: cheaper than a
// string instruction or a library call for sizes this small.
static inline void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, from + i, 8);
    std::memcpy(to + i, &w, 8);
  }
  for (; i < n; ++i) to[i] = from[i];
}

// f4assignField's conversions and memo cases, kept out of its fast path.
[[gnu::noinline]] static void AssignFieldConverting(FIELD4* target, FIELD4* source) {
  if (!CheckField(source) || !CanAssign(target)) return;
  const FieldInfo& t = *target->info;
  const FieldInfo& s = *source->info;
  if (t.type == FieldType::kMemo || s.type == FieldType::kMemo) {
    std::string text;
    if (s.type == FieldType::kMemo) {
      const char* m = f4memoStr(source);
      if (Pending(source->data->code)) return;
      text.assign(m, f4memoLen(source));
    } else {
      const uint8_t* p = FieldBytes(source);
      if (p == nullptr) return;
      text.assign(xbase::Trim(std::string_view(reinterpret_cast<const char*>(p), s.length)));
    }
    if (t.type == FieldType::kMemo) {
      (void)MemoAssign(target, text.data(), text.size());
      return;
    }
    // A memo text into another type converts as text would.
    xbase::FieldInfo as_text{"", FieldType::kCharacter,
                             static_cast<uint8_t>(std::min<size_t>(text.size(), 254)), 0, 0};
    std::vector<uint8_t> scratch(as_text.length + 1u, ' ');
    xbase::AssignText(as_text, scratch.data(), text);
    if (as_text.length == 0) as_text.length = 1;
    xbase::ConvertField(t, target->data->record.data(), as_text, scratch.data());
    MarkChanged(target);
    return;
  }
  if (LoadRecord(source->data) != r4success) return;
  xbase::ConvertField(t, target->data->record.data(), s, source->data->record.data());
  MarkChanged(target);
}

bool f4fieldCanLose(FIELD4* target, FIELD4* source) {
  if (target == nullptr || source == nullptr || target->info == nullptr || source->info == nullptr)
    return false;
  return xbase::ConversionCanLoseValue(*target->info, *source->info);
}

bool f4fieldFits(FIELD4* target, FIELD4* source) {
  if (!CheckField(source) || !CheckField(target)) return false;
  const FieldInfo& t = *target->info;
  const FieldInfo& s = *source->info;
  if (t.type == FieldType::kMemo) return true;
  if (s.type == FieldType::kMemo) {
    // As AssignFieldConverting takes it: the text, at most 254 characters.
    const char* m = f4memoStr(source);
    if (Pending(source->data->code)) return false;
    const std::string_view text(m, f4memoLen(source));
    const size_t kept = std::min<size_t>(text.size(), 254);
    for (size_t i = kept; i < text.size(); ++i)
      if (!xbase::IsBlank(text[i])) return false;
    xbase::FieldInfo as_text{"", FieldType::kCharacter, static_cast<uint8_t>(kept == 0 ? 1 : kept),
                             0, 0};
    std::string scratch(as_text.length, ' ');
    scratch.replace(0, kept, text.substr(0, kept));
    return xbase::ConversionKeepsValue(t, as_text,
                                       reinterpret_cast<const uint8_t*>(scratch.data()));
  }
  if (LoadRecord(source->data) != r4success) return false;
  return xbase::ConversionKeepsValue(t, s, source->data->record.data());
}

bool f4assignFieldKept(FIELD4* target, FIELD4* source) {
  if (!CheckField(source) || !CanAssign(target)) return false;
  if (target->info->type == FieldType::kMemo || source->info->type == FieldType::kMemo) {
    const bool kept = f4fieldFits(target, source);
    AssignFieldConverting(target, source);
    return kept;
  }
  if (LoadRecord(source->data) != r4success) return false;
  const bool kept = xbase::ConvertFieldKeeping(*target->info, target->data->record.data(),
                                               *source->info, source->data->record.data());
  MarkChanged(target);
  return kept;
}

void f4assignField(FIELD4* target, FIELD4* source) {
  // The common case of a bulk copy first: same layout, a record current.
  if (target != nullptr && source != nullptr && target->data != nullptr &&
      source->data != nullptr) {
    const FieldInfo& t = *target->info;
    const FieldInfo& s = *source->info;
    DATA4* d4 = target->data;
    if (t.type == s.type && t.length == s.length && t.decimals == s.decimals &&
        t.type != FieldType::kMemo && d4->code->error >= 0 && OnRecord(d4) && !d4->unread &&
        !source->data->unread) {
      CopyBytes(d4->record.data() + t.offset, source->data->record.data() + s.offset, t.length);
      d4->changed = true;
      return;
    }
  }
  AssignFieldConverting(target, source);
}

}  // namespace morv::engine
