// THostCallBlock: the parameter block the host passes to every export, laid
// out by the host. Its layout, with the checks of every offset, lives in the
// public header the hosts compile against (include/morv.h), so the library
// and its hosts read the same block. The library reads it and writes only
// into the host's variable table, through SetHostVariable.
#pragma once

#include <string_view>

#include "morv.h"

namespace morv {

using THostCallBlock = ::THostCallBlock;

// Stores value as the host variable `name` (given without the percent signs
// the host stores around it): overwrites the value of the first slot in use
// whose name is exactly "%name%", else appends a slot at VariableCount and
// increments it. Appending assumes the host's arrays have room for one more
// slot; the block gives no capacity to check.
//
// Never writes outside a slot: a value longer than ValueWidth - 1 is cut to
// fit with its terminating zero; a key that does not fit NameWidth with its
// zero is not written at all (nor its value); a null block or array, a
// width <= 0 or a negative count leaves the block untouched.
void SetHostVariable(THostCallBlock* block, std::string_view name, std::string_view value);

}  // namespace morv
