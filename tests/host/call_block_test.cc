// SetHostVariable against host arrays with guard bytes around them: the
// variable lands in the right slot and nothing outside a slot is written.
#include "host/call_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morv {
namespace {

// The guard byte differs from the fillers 'n' and 'v' and from every character the tests store, so
// a slot's text spilling over its array changes at least one guard byte.
constexpr int kGuard = 16;
constexpr char kGuardByte = '\x5A';

// A host variable table of `capacity` slots with guard bytes before and
// after each array.
class HostTable {
 public:
  // Each array is a leading guard, the slots and a trailing guard: width 11 with 2 slots takes 16
  // + 22 + 16 = 54 bytes. The vector sizes come from the parameters because the width members are
  // declared after the vectors and are not set yet. The block holds raw pointers into the vectors,
  // so these must not be resized and a HostTable must not be copied.
  HostTable(int name_width, int value_width, int capacity)
      : names_(2 * kGuard + name_width * capacity, kGuardByte),
        values_(2 * kGuard + value_width * capacity, kGuardByte),
        name_width_(name_width),
        value_width_(value_width),
        capacity_(capacity) {
    std::memset(&block_, 0, sizeof(block_));
    block_.NameWidth = name_width;
    block_.ValueWidth = value_width;
    block_.Names = names_.data() + kGuard;
    block_.Values = values_.data() + kGuard;
    // The filler has no terminating zero, so a write of any text into a slot shows in Untouched().
    for (int i = 0; i < capacity; ++i) {
      std::memset(block_.Names + i * name_width, 'n', name_width);
      std::memset(block_.Values + i * value_width, 'v', value_width);
    }
  }
  // Fills the next slot as a host would, without going through SetHostVariable. The name must
  // bring its own percent signs, and both texts must fit their slots with the zero, since nothing
  // is cut here.
  void Add(const std::string& name, const std::string& value) {
    int i = block_.VariableCount++;
    std::strcpy(block_.Names + i * name_width_, name.c_str());
    std::strcpy(block_.Values + i * value_width_, value.c_str());
  }
  THostCallBlock* block() { return &block_; }
  // A slot without a zero gives its full width and no more, so reading an unused slot stays inside
  // it.
  std::string Name(int i) const { return Slot(block_.Names + i * name_width_, name_width_); }
  std::string Value(int i) const { return Slot(block_.Values + i * value_width_, value_width_); }
  bool GuardsIntact() const { return Intact(names_, name_width_) && Intact(values_, value_width_); }
  // True when slot i of both arrays still holds the filler it started with.
  bool Untouched(int i) const {
    for (int k = 0; k < name_width_; ++k) {
      if (block_.Names[i * name_width_ + k] != 'n') return false;
    }
    for (int k = 0; k < value_width_; ++k) {
      if (block_.Values[i * value_width_ + k] != 'v') return false;
    }
    return true;
  }

 private:
  static std::string Slot(const char* p, int width) {
    return std::string(p, strnlen(p, static_cast<size_t>(width)));
  }
  // The trailing guard starts right after the last slot: at 16 + 11 * 2 = 38 for width 11 and 2
  // slots.
  bool Intact(const std::vector<char>& a, int width) const {
    for (int k = 0; k < kGuard; ++k) {
      if (a[k] != kGuardByte || a[kGuard + width * capacity_ + k] != kGuardByte) return false;
    }
    return true;
  }

  THostCallBlock block_;
  std::vector<char> names_, values_;
  int name_width_, value_width_, capacity_;
};

// The call wraps the plain key in percent signs and appends it as slot 1; the second call must
// find that slot by the wrapped name instead of adding a third.
TEST(SetHostVariableTest, AppendsThenOverwritesTheSameSlot) {
  HostTable t(16, 32, 4);
  t.Add("%PATH%", "C:\\APP");
  SetHostVariable(t.block(), "MORV_ERR", "first");
  EXPECT_EQ(t.block()->VariableCount, 2);
  EXPECT_EQ(t.Name(1), "%MORV_ERR%");
  EXPECT_EQ(t.Value(1), "first");

  SetHostVariable(t.block(), "MORV_ERR", "second");
  EXPECT_EQ(t.block()->VariableCount, 2);
  EXPECT_EQ(t.Value(1), "second");
  EXPECT_EQ(t.Value(0), "C:\\APP");
  EXPECT_TRUE(t.Untouched(2));
  EXPECT_TRUE(t.GuardsIntact());
}

// Neither a name in other case nor one without the percent signs counts as a match, so the call
// appends a third slot and both old values stay.
TEST(SetHostVariableTest, NamesMatchExactlyAndOnlyAmongSlotsInUse) {
  HostTable t(16, 32, 4);
  t.Add("%morv_err%", "lower");
  t.Add("MORV_ERR", "no percent signs");
  SetHostVariable(t.block(), "MORV_ERR", "new");
  EXPECT_EQ(t.block()->VariableCount, 3);
  EXPECT_EQ(t.Name(2), "%MORV_ERR%");
  EXPECT_EQ(t.Value(0), "lower");
  EXPECT_EQ(t.Value(1), "no percent signs");

  // A slot past VariableCount is not in use, whatever it holds.
  HostTable u(16, 32, 4);
  u.Add("%MORV_ERR%", "stale");
  // Only the count goes back to zero; the old name and value are still in slot 0 when the call
  // runs.
  u.block()->VariableCount = 0;
  SetHostVariable(u.block(), "MORV_ERR", "fresh");
  EXPECT_EQ(u.block()->VariableCount, 1);
  EXPECT_EQ(u.Value(0), "fresh");
}

TEST(SetHostVariableTest, MatchOverwritesTheValueOnly) {
  HostTable t(16, 32, 2);
  t.Add("%MORV_ERR%", "old");
  SetHostVariable(t.block(), "MORV_ERR", "x");
  // The name slot keeps its filler after the terminating zero.
  EXPECT_EQ(t.block()->Names[10], '\0');
  // "%MORV_ERR%" has 10 characters, so Add wrote indexes 0 to 10. A call that padded or cleared
  // the name slot on a match would wipe the 'n' at 11.
  EXPECT_EQ(t.block()->Names[11], 'n');
  EXPECT_EQ(t.Value(0), "x");
}

// The wrapped key needs 10 characters and a zero, so name width 11 just fits and width 10 makes
// the call refuse. A value is cut instead: width 8 keeps 7 characters and width 1 keeps none.
TEST(SetHostVariableTest, NeverWritesPastASlot) {
  struct Case {
    const char* what;
    int name_width, value_width;
    bool existing;  // MORV_ERR already in slot 0
    std::string value;
    int count_after;     // -1: block untouched
    std::string stored;  // value in the MORV_ERR slot
  };
  const std::string long_value(100, 'x');
  const Case cases[] = {
      {"value cut to width-1", 11, 8, false, long_value, 1, "xxxxxxx"},
      {"value cut on overwrite", 11, 8, true, long_value, 1, "xxxxxxx"},
      {"value exactly width-1", 11, 8, false, "1234567", 1, "1234567"},
      {"key exactly fits", 11, 8, false, "v", 1, "v"},
      {"key one byte too long", 10, 8, false, "v", -1, ""},
      {"value width 1 keeps only the zero", 11, 1, false, "v", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTable t(c.name_width, c.value_width, 2);
    // The old value is empty so that it fits whatever the value width is.
    if (c.existing) t.Add("%MORV_ERR%", "");
    int before = t.block()->VariableCount;
    SetHostVariable(t.block(), "MORV_ERR", c.value);
    EXPECT_TRUE(t.GuardsIntact());
    // A key that does not fit must not leave half an entry: neither the count nor the slot it
    // would have taken may change.
    if (c.count_after < 0) {
      EXPECT_EQ(t.block()->VariableCount, before);
      EXPECT_TRUE(t.Untouched(0));
      continue;
    }
    EXPECT_EQ(t.block()->VariableCount, c.count_after);
    EXPECT_EQ(t.Name(0), "%MORV_ERR%");
    EXPECT_EQ(t.Value(0), c.stored);
    EXPECT_TRUE(t.Untouched(1));
  }
}

// Each case spoils one field of a good block and expects the call to return without changing
// anything. For the null pointer, returning at all is the test.
TEST(SetHostVariableTest, UnusableBlockIsLeftAlone) {
  SetHostVariable(nullptr, "MORV_ERR", "x");
  struct Case {
    const char* what;
    void (*spoil)(THostCallBlock*);
  };
  const Case cases[] = {
      {"name width 0", [](THostCallBlock* b) { b->NameWidth = 0; }},
      {"value width 0", [](THostCallBlock* b) { b->ValueWidth = 0; }},
      {"negative width", [](THostCallBlock* b) { b->ValueWidth = -5; }},
      {"null names", [](THostCallBlock* b) { b->Names = nullptr; }},
      {"null values", [](THostCallBlock* b) { b->Values = nullptr; }},
      {"negative count", [](THostCallBlock* b) { b->VariableCount = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTable t(16, 16, 2);
    // Kept because Untouched() reads through the block's pointers, which a case may have set to
    // null; they are put back before the slots are checked.
    THostCallBlock before = *t.block();
    c.spoil(t.block());
    THostCallBlock spoiled = *t.block();
    SetHostVariable(t.block(), "MORV_ERR", "x");
    // Compares the whole structure with its spoiled state, so a changed count is caught as well as
    // a changed pointer or width.
    EXPECT_EQ(std::memcmp(t.block(), &spoiled, sizeof(spoiled)), 0);
    t.block()->Names = before.Names;
    t.block()->Values = before.Values;
    t.block()->NameWidth = before.NameWidth;
    t.block()->ValueWidth = before.ValueWidth;
    EXPECT_TRUE(t.Untouched(0));
    EXPECT_TRUE(t.GuardsIntact());
  }
}

}  // namespace
}  // namespace morv
