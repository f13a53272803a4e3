// The context of the table engine operations (engine.h): its settings, the
// tables it holds open, its pending error and the texts of the error codes.
#include <new>

#include "engine/engine_internal.h"

namespace morv::engine {

int SetError(CODE4* c4, int code, const Status& status) {
  if (c4 != nullptr) {
    c4->error = code;
    c4->last_error = status;
    c4->last_message = status.ToString();
  }
  return code;
}

// ---- context

CODE4* code4initP(platform::Env& env) {
  // Null when there is no memory for it, as callers of the engine expect.
  CODE4* c4 = new (std::nothrow) CODE4();
  if (c4 == nullptr) return nullptr;
  c4->env = &env;
  return c4;
}

int code4autoOpen(CODE4* c4, int on) {
  if (c4 == nullptr) return e4parm;
  int old = c4->auto_open;
  c4->auto_open = on;
  return old;
}

int code4accessMode(CODE4* c4, int mode) {
  if (c4 == nullptr) return e4parm;
  int old = c4->access_mode;
  c4->access_mode = mode;
  return old;
}

int code4optimizeWrite(CODE4* c4, int on) {
  if (c4 == nullptr) return e4parm;
  int old = c4->optimize_write;
  c4->optimize_write = on;
  return old;
}

int code4initUndo(CODE4* c4) {
  if (c4 == nullptr) return e4parm;
  int rc = r4success;
  while (!c4->tables.empty()) {
    int r = d4close(c4->tables.back());
    if (rc == r4success && r < 0) rc = r;
  }
  delete c4;
  return rc;
}

int error4code(CODE4* c4) { return c4 == nullptr ? e4parm : c4->error; }

int code4errorCode(CODE4* c4, int code) {
  if (c4 == nullptr) return e4parm;
  int old = c4->error;
  c4->error = code;
  return old;
}

const char* error4text(CODE4* c4, int code) {
  switch (code) {
    case r4success:
      return "No error";
    case e4close:
      return "Closing a file";
    case e4create:
      return "Creating a file";
    case e4len:
      return "Invalid length";
    case e4open:
      return "Opening a file";
    case e4read:
      return "Reading a file";
    case e4seek:
      return "Positioning in a file";
    case e4write:
      return "Writing to a file";
    case e4data:
      return "File is not a valid data file";
    case e4fieldName:
      return "Unrecognized field name";
    case e4fieldType:
      return "Unrecognized field type";
    case e4memo:
      return "Memo file damaged or memo pointer out of range";
    case e4index:
      return "Index file damaged or index not available";
    case e4tagName:
      return "Tag name not found";
    case e4expr:
      return "Expression not understood";
    case e4lock:
      return "Locking";
    case e4memory:
      return "Out of memory";
    case e4parm:
      return "Invalid parameter (null handle or bad record number)";
    case e4result:
      return "Unexpected result";
    case r4locked:
      return "Record locked by another";
    case r4eof:
      return "End of file";
    case r4bof:
      return "Beginning of file";
    case r4after:
      return "Positioned after the key";
    case r4unique:
      return "Unique key already present";
    case r4found:
      return "Key found";
    default:
      return "Unknown error code";
  }
}

const char* code4lastErrorMessage(CODE4* c4) {
  if (c4 == nullptr) return "";
  return c4->last_message.c_str();
}

}  // namespace morv::engine
