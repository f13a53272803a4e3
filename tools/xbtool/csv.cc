/*
 * Reads CSV rows from a file and writes them to a file or stream, both through a buffer. On the
 * reading side Next takes its bytes one at a time through Peek, which calls Fill when the buffer
 * runs out. On the writing side Row collects quoted text, and Drain passes it on once a megabyte
 * has gathered or the writer is closed. Read errors stay in the reader, so Next has to look at
 * them whenever Peek returns false.
 */
#include "tools/xbtool/csv.h"

namespace morv::xbtool {
namespace {

constexpr size_t kReadChunk = 64 << 10;
constexpr size_t kWriteChunk = 1 << 20;

}  // namespace

// For example, a"b becomes "a""b", while a plain word comes back unchanged.
std::string CsvQuote(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

CsvReader::CsvReader(std::unique_ptr<platform::File> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {}

CsvReader::~CsvReader() { (void)Close(); }

Status CsvReader::Close() {
  if (!file_) return Status::OK();
  Status s = file_->Close();
  file_.reset();
  return s;
}

// Drops the bytes already taken before adding a chunk, so the buffer does not grow with the file.
// A read that yields nothing marks the end.
Status CsvReader::Fill() {
  buffer_.erase(0, pos_);
  pos_ = 0;
  const size_t had = buffer_.size();
  buffer_.resize(had + kReadChunk);
  size_t got = 0;
  Status s = file_->Read(offset_, buffer_.data() + had, kReadChunk, &got);
  buffer_.resize(had + got);
  offset_ += got;
  if (got == 0) eof_ = true;
  return s;
}

bool CsvReader::Peek(int* c) {
  // After an error or the end no further read is tried. False can mean either one; only error_
  // tells them apart.
  if (pos_ >= buffer_.size() && !eof_ && error_.ok()) error_ = Fill();
  if (pos_ >= buffer_.size()) return false;
  *c = static_cast<unsigned char>(buffer_[pos_]);
  return true;
}

Status CsvReader::Next(std::vector<std::string>* row, bool* got) {
  row->clear();
  *got = false;
  if (!file_) return Status::Internal(path_, "read after close");
  int c = 0;
  // Blank lines between rows are skipped, as dump never writes one.
  while (Peek(&c) && (c == '\r' || c == '\n')) {
    ++pos_;
    if (c == '\n') ++line_;
  }
  MORV_RETURN_IF_ERROR(error_);
  if (!Peek(&c)) return error_;
  // Set after the blank lines, so it names the row's first line even when a quoted value spans
  // several.
  row_line_ = line_;
  auto where = [&](const std::string& what) {
    return Status::InvalidArgument(path_, "line " + std::to_string(line_) + ", column " +
                                              std::to_string(row->size() + 1) + ": " + what);
  };
  std::string value;
  for (;;) {
    value.clear();
    bool quoted = false;
    if (Peek(&c) && c == '"') {
      quoted = true;
      ++pos_;
      for (;;) {
        if (!Peek(&c)) {
          MORV_RETURN_IF_ERROR(error_);
          return where("a quoted value is not closed before the end of the file");
        }
        ++pos_;
        if (c == '"') {
          int next = 0;
          // Two quotes stand for one and the value goes on; a single quote closes it.
          if (Peek(&next) && next == '"') {
            ++pos_;
            value += '"';
            continue;
          }
          break;
        }
        if (c == '\n') ++line_;
        value += static_cast<char>(c);
        if (value.size() > kMaxCsvValue) return where("value longer than 16 MiB");
      }
    } else {
      while (Peek(&c) && c != ',' && c != '\r' && c != '\n') {
        if (c == '"') return where("a quote inside a value that does not start with one");
        value += static_cast<char>(c);
        ++pos_;
        if (value.size() > kMaxCsvValue) return where("value longer than 16 MiB");
      }
    }
    MORV_RETURN_IF_ERROR(error_);
    row->push_back(std::move(value));
    if (!Peek(&c)) break;  // the last row may lack its line end
    // After a comma another value always follows, so "a," at the end of the file gives two values,
    // the second empty.
    if (c == ',') {
      ++pos_;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++pos_;
      // CR LF counts as one line end, and a CR alone also ends the row.
      if (c == '\r' && Peek(&c) && c == '\n') ++pos_;
      ++line_;
      break;
    }
    (void)quoted;
    // Only a quoted value gets here, since an unquoted one stops at a comma, line end or end of
    // file. Taking it off again makes the message name its own column, not the next.
    row->pop_back();
    return where("text after the closing quote of a value");
  }
  MORV_RETURN_IF_ERROR(error_);
  *got = true;
  return Status::OK();
}

Status CsvWriter::OpenFile(platform::Env& env, const std::string& path,
                           std::unique_ptr<CsvWriter>* out) {
  std::unique_ptr<CsvWriter> w(new CsvWriter());
  MORV_RETURN_IF_ERROR(
      env.OpenFile(path, platform::OpenMode::kCreate, platform::Share::kDenyWrite, &w->file_));
  w->path_ = path;
  *out = std::move(w);
  return Status::OK();
}

// A failure to write the last rows is lost here; call Close to learn of it.
CsvWriter::~CsvWriter() { (void)Close(); }

Status CsvWriter::Row(const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) buffer_ += ',';
    buffer_ += CsvQuote(values[i]);
  }
  buffer_ += eol_;
  return buffer_.size() >= kWriteChunk ? Drain() : Status::OK();
}

Status CsvWriter::Drain() {
  if (stream_ != nullptr) {
    *stream_ << buffer_;
    buffer_.clear();
    return stream_->good() ? Status::OK() : Status::IoError("standard output", "write failed");
  }
  if (!file_) return Status::Internal(path_, "write after close");
  Status s = file_->Write(offset_, buffer_.data(), buffer_.size());
  offset_ += buffer_.size();
  buffer_.clear();
  return s;
}

Status CsvWriter::Close() {
  // A second Close does nothing, so the destructor may follow an explicit one.
  if (stream_ == nullptr && !file_) return Status::OK();
  Status s = Drain();
  if (stream_ != nullptr) {
    stream_->flush();
    stream_ = nullptr;
    return s;
  }
  // The file is closed even when the last write failed, and the write's error is the one returned.
  Status c = file_->Close();
  file_.reset();
  return s.ok() ? c : s;
}

}  // namespace morv::xbtool
