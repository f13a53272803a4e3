// The room a production index takes on disk once built, and what its build
// takes beside it, for forecasts of disk space. A build (MdxFile::Create,
// MdxFile::Rebuild) writes every tag's tree bottom-up with full nodes into
// a new file beside the index, so its size follows from the tags' item
// lengths and the keys alone; the sorted runs of a build too large for its
// memory are spilled to temporary files beside it until its trees are
// written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "xbase/mdx/mdx_file.h"

namespace morv::xbase::mdx {

// The item length (4 + key length, padded) of each tag of the index at
// `path`, read from its tag headers alone (no table needed). Corrupt for
// a header that does not decode.
Status ReadTagItemLengths(platform::Env& env, const std::string& path,
                          std::vector<uint32_t>* item_lengths);

// The bytes of an index with these tags built over `keys` keys per tag
// (each tag takes at most one key per record).
uint64_t BuiltIndexBytes(const std::vector<uint32_t>& item_lengths, uint64_t keys);

// The most the sorted runs of such a build take at once (0 when its keys
// fit its memory).
uint64_t BuildRunBytes(const std::vector<uint32_t>& item_lengths, uint64_t keys,
                       const BuildOptions& options = BuildOptions());

}  // namespace morv::xbase::mdx
