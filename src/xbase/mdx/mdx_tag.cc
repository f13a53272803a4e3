// Tags: compiling a tag's key and FOR expressions against the table's
// fields, and making, comparing and seeking keys; see mdx_file.h.
#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "xbase/mdx/keys.h"
#include "xbase/mdx/mdx_file.h"
#include "xbase/mdx/mdx_format.h"
#include "xbase/short_copy.h"

namespace morv::xbase::mdx {

// A tag without a FOR expression takes every record. RefillUnique counts the records that pass
// here against the tag's entries.
bool Tag::Passes(const RecordView& record) const {
  return for_expr_ == nullptr || for_expr_->Evaluate(record).logical;
}

// Sizes the string to exactly key_length_ first, since MakeKeyInto writes through a raw pointer
// and never grows its target.
void Tag::MakeKey(const RecordView& record, std::string* key) const {
  key->resize(key_length_);
  MakeKeyInto(record, reinterpret_cast<uint8_t*>(key->data()));
}

// The parts' widths add up to the key length (CompileTag keeps no parts
// otherwise).
bool Tag::MakeKeyFromParts(const RecordView& record, uint8_t* out) const {
  // Builds the key straight from the record's bytes without evaluating the expression. Each part
  // moves out forward by its own width, so the parts lie end to end as the concatenation would.
  for (const KeyPart& p : key_parts_) {
    const uint8_t* field = record.bytes + p.offset;
    if (p.str_width == 0) {
      CopyShort(out, field, p.length);
      out += p.length;
    } else {
      // A number this shortcut can't format ends the attempt with out perhaps half written. That
      // does no harm, because MakeKeyInto then evaluates the expression and overwrites the whole
      // key.
      if (!expr::StrOfWholeNumber(std::string_view(reinterpret_cast<const char*>(field), p.length),
                                  p.str_width, reinterpret_cast<char*>(out)))
        return false;
      out += p.str_width;
    }
  }
  return true;
}

// Writes exactly key_length_ bytes to out, which the caller must provide. Cheaper routes come
// first: field parts, then a bare field's own text, then full evaluation.
void Tag::MakeKeyInto(const RecordView& record, uint8_t* out) const {
  if (!key_parts_.empty() && MakeKeyFromParts(record, out)) return;
  const FieldInfo* bare = key_expr_->bare_field();
  if (key_type_ == 'C') {
    const expr::Value& v = key_expr_->Evaluate(record);
    // Character keys have a fixed width: with key_length_ 10, "SMITH" gets five blanks after it,
    // and a longer value is cut at 10.
    size_t n = std::min<size_t>(v.text.size(), key_length_);
    std::memcpy(out, v.text.data(), n);
    std::memset(out + n, ' ', key_length_ - n);
  } else if (key_type_ == 'N') {
    if (bare != nullptr && IsNumberType(bare->type)) {
      EncodeNumericText(record.field(*bare), digit_hint_, out);
      return;
    }
    EncodeNumeric(key_expr_->Evaluate(record).number, 0, out);
  } else {
    if (bare != nullptr && bare->type == FieldType::kDate) {
      EncodeDate(expr::JulianFromDtos(record.field(*bare)), out);
      return;
    }
    EncodeDate(key_expr_->Evaluate(record).number, out);
  }
}

// Turns seek text into key bytes. For a character tag of length 10, "SMI" gives a 3-byte key with
// partial set, while 10 or more characters give a full key cut to 10. A partial key is shorter
// than key_length_, so it can't go to Compare, which works on whole keys.
Status Tag::SeekKey(std::string_view text, std::string* key, bool* partial) const {
  *partial = false;
  if (key_type_ == 'C') {
    if (text.size() >= key_length_) {
      key->assign(text.substr(0, key_length_));
    } else {
      key->assign(text);
      *partial = true;
    }
    return Status::OK();
  }
  key->resize(key_length_);
  uint8_t* out = reinterpret_cast<uint8_t*>(key->data());
  if (key_type_ == 'N') {
    EncodeNumericText(text, 0, out);
  } else {
    // Trims a copy, so the error below can still quote the text as it was given.
    std::string_view t = text;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    double j = expr::JulianFromDtos(t);
    // Zero stands for text that is no date. Blank text is exempt from the check and gets encoded
    // like a date.
    if (j == 0 && !t.empty())
      return Status::InvalidArgument(
          "tag " + name_, "seek text \"" + std::string(text) + "\" is not a date YYYYMMDD");
    EncodeDate(j, out);
  }
  return Status::OK();
}

// Gives the tag's order, not the bytes' order: descending tags store the same key bytes and only
// the sign turns.
int Tag::Compare(const uint8_t* a, const uint8_t* b) const {
  int c = CompareKeys(key_type_, a, b, key_length_);
  return descending_ ? -c : c;
}

// Fills the tag step by step, so after a failure it may be partly set and should be dropped, as
// Load does.
Status CompileTag(const TagSpec& tag_spec, const Schema& schema, Tag* tag) {
  std::string name = platform::AsciiUppercase(tag_spec.name);
  auto fail = [&](const std::string& why) {
    return Status::InvalidArgument("tag " + name + " (\"" + tag_spec.key_expression + "\")", why);
  };
  // Ten characters leave room for a NUL in the 11-byte name of a tag table entry.
  if (name.empty() || name.size() > 10) return fail("a tag name has 1 to 10 characters");
  if (tag_spec.key_expression.size() > kMaxExpression ||
      tag_spec.for_expression.size() > kMaxExpression)
    return fail("expression longer than 220 characters");
  Status s = expr::Expression::Compile(tag_spec.key_expression, schema, &tag->key_expr_);
  if (!s.ok()) return fail(s.message());
  tag->for_expr_.reset();
  std::string for_text = tag_spec.for_expression;
  while (!for_text.empty() && for_text.back() == ' ') for_text.pop_back();
  // A FOR text of blanks only counts as no filter, leaving for_expr_ null.
  if (!for_text.empty()) {
    s = expr::Expression::Compile(for_text, schema, &tag->for_expr_);
    if (!s.ok()) return fail("FOR " + s.message());
    if (tag->for_expr_->type() != expr::Type::kLogical)
      return fail("the FOR expression is not logical");
  }
  tag->name_ = name;
  tag->key_text_ = tag_spec.key_expression;
  tag->for_text_ = for_text;
  tag->unique_ = tag_spec.unique;
  tag->descending_ = tag_spec.descending;
  // Only some key types set these two below, so values from an earlier compile must not linger.
  tag->digit_hint_ = 0;
  tag->key_parts_.clear();
  switch (tag->key_expr_->type()) {
    case expr::Type::kChar:
      tag->key_type_ = 'C';
      tag->key_length_ = static_cast<uint32_t>(tag->key_expr_->width());
      if (tag->key_length_ < 1 || tag->key_length_ > kMaxCharKey)
        return fail("key width " + std::to_string(tag->key_length_) + " outside 1 to 100");
      if (std::vector<expr::Expression::ConcatPart> parts; tag->key_expr_->FieldConcat(&parts)) {
        uint32_t width = 0;
        for (const auto& p : parts) {
          tag->key_parts_.push_back({p.field->offset, p.field->length, p.str_width});
          width += p.str_width != 0 ? static_cast<uint32_t>(p.str_width) : p.field->length;
        }
        // With parts adding up to more than the key length, MakeKeyFromParts would write past the
        // key; with less, it would leave bytes unset. Without parts, keys come from evaluation.
        if (width != tag->key_length_) tag->key_parts_.clear();
      }
      break;
    case expr::Type::kNumeric:
      tag->key_type_ = 'N';
      tag->key_length_ = kNumericKeyLength;
      if (const FieldInfo* f = tag->key_expr_->bare_field())
        tag->digit_hint_ = std::min<int>(f->length, 20);
      break;
    case expr::Type::kDate:
      tag->key_type_ = 'D';
      tag->key_length_ = kDateKeyLength;
      break;
    default:
      return fail("a key expression must give a character, number or date");
  }
  // A 10-byte key gives items of 16 bytes and (1024 - 12) / 16 = 63 keys per node. Load replaces
  // both values with ones from the file, whose block size may differ.
  tag->item_length_ = ItemLength(tag->key_length_);
  tag->max_keys_ = MaxKeys(tag->item_length_);
  return Status::OK();
}

}  // namespace morv::xbase::mdx
