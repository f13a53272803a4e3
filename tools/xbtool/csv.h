// CSV as dump writes it and load reads it (RFC 4180): values separated by
// commas, rows ended by CR LF or LF; a value holding a comma, quote, CR or LF
// is quoted, a quote inside it doubled.
//
// CsvReader streams a file (64 KiB at a time), so memory stays bounded by
// the longest value whatever the file's size, and refuses what is not
// well-formed: a quote that is never closed, a quote inside an unquoted
// value, text after a closing quote, a value longer than kMaxCsvValue.
// CsvWriter streams rows into a file the same way.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace morv::xbtool {

inline constexpr size_t kMaxCsvValue = 16u << 20;

// value quoted when it must be.
std::string CsvQuote(const std::string& value);

class CsvReader {
 public:
  // Takes the open file; path names it in messages.
  CsvReader(std::unique_ptr<platform::File> file, std::string path);
  ~CsvReader();
  // The next row into *row; *got false at the end of the file. An error
  // names the line and column (the row's value number, from 1).
  Status Next(std::vector<std::string>* row, bool* got);
  // Line number (from 1) on which the row last returned begins.
  long line() const { return row_line_; }
  Status Close();

 private:
  bool Peek(int* c);  // next byte without taking it; false at the end
  Status Fill();

  std::unique_ptr<platform::File> file_;
  std::string path_;
  std::string buffer_;
  size_t pos_ = 0;
  uint64_t offset_ = 0;
  bool eof_ = false;
  Status error_;
  long line_ = 1, row_line_ = 0;
};

// Rows to a file (created or replaced; lines end in CR LF) or to a stream
// (lines end in "\n"), a megabyte at a time.
class CsvWriter {
 public:
  static Status OpenFile(platform::Env& env, const std::string& path,
                         std::unique_ptr<CsvWriter>* out);
  explicit CsvWriter(std::ostream& out) : stream_(&out), eol_("\n") {}
  ~CsvWriter();
  Status Row(const std::vector<std::string>& values);
  Status Close();

 private:
  CsvWriter() = default;
  Status Drain();
  std::unique_ptr<platform::File> file_;
  std::ostream* stream_ = nullptr;
  const char* eol_ = "\r\n";
  std::string path_, buffer_;
  uint64_t offset_ = 0;
};

}  // namespace morv::xbtool
