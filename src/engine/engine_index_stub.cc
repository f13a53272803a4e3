// The index side of engine.h until .mdx support is linked in: every index
// operation fails honestly with e4index, and the record side runs in record
// order with no index to maintain. The real index side replaces this file
// (same functions, see engine_internal.h).
#include "engine/engine_internal.h"

namespace morv::engine {
namespace {

int NoIndex(DATA4* d4, const char* what) {
  return SetError(d4 == nullptr ? nullptr : d4->code, e4index,
                  Status::Unsupported(what, "index support is not available in this build"));
}

}  // namespace

INDEX4* i4open(DATA4* d4, const char* mdx_path) {
  NoIndex(d4, mdx_path == nullptr ? "i4open" : mdx_path);
  return nullptr;
}
int i4close(INDEX4* i4) { return i4 == nullptr ? r4success : e4index; }
TAG4* i4tag(INDEX4*, const char*) { return nullptr; }
TAG4* d4tag(DATA4*, const char*) { return nullptr; }
int d4tagSelectP(DATA4* d4, TAG4* tag) {
  if (d4 == nullptr) return e4parm;
  if (tag == nullptr) {
    d4->selected_tag = nullptr;
    return r4success;
  }
  return NoIndex(d4, "d4tagSelectP");
}
TAG4* d4tagSelected(DATA4* d4) { return d4 == nullptr ? nullptr : d4->selected_tag; }
int d4seek(DATA4* d4, const char*) { return NoIndex(d4, "d4seek"); }
int d4seekNext(DATA4* d4, const char*) { return NoIndex(d4, "d4seekNext"); }
const char* t4alias(TAG4*) { return ""; }
const char* t4expr(TAG4*) { return ""; }
const char* t4filter(TAG4*) { return ""; }

int TagTop(DATA4* d4, long*) { return NoIndex(d4, "tag order"); }
int TagBottom(DATA4* d4, long*) { return NoIndex(d4, "tag order"); }
int TagSkip(DATA4* d4, long, long*) { return NoIndex(d4, "tag order"); }
int IndexesReindex(DATA4* d4) { return d4->indexes.empty() ? r4success : NoIndex(d4, "d4reindex"); }
int IndexesFlush(DATA4*) { return r4success; }
int IndexesClose(DATA4*) { return r4success; }
int IndexesOpenProduction(DATA4* d4) { return NoIndex(d4, d4->table->path().c_str()); }

}  // namespace morv::engine
