// FingerprintFile (fingerprint.h), over Debian's xxHash (libxxhash-dev)
// compiled in from its header: the same hash in the 32-bit DLL and the
// native build, and no hand-written hash to keep.
#include "updates/fingerprint.h"

#include <memory>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace morv {

Status FingerprintFile(platform::Env& env, const std::string& path, Fingerprint* out) {
  *out = Fingerprint();
  std::unique_ptr<platform::File> file;
  MORV_RETURN_IF_ERROR(env.OpenFile(path, platform::OpenMode::kRead, platform::Share::kAll, &file));
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  constexpr size_t kBlock = 256 * 1024;
  std::string block(kBlock, '\0');
  Status s;
  for (;;) {
    size_t got = 0;
    s = file->Read(out->size, block.data(), kBlock, &got);
    if (!s.ok() || got == 0) break;
    XXH3_64bits_update(&state, block.data(), got);
    out->size += got;
  }
  Status c = file->Close();
  if (s.ok()) s = c;
  if (s.ok()) out->hash = XXH3_64bits_digest(&state);
  return s;
}

}  // namespace morv
