// ExceptionCause (failure.h).
#include "common/failure.h"

#include <exception>

namespace morv {

Status ExceptionCause() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      return Status::Internal(std::string("exception: ") + e.what());
    } catch (...) {
      return Status::Internal("an exception of an unknown type");
    }
  } catch (...) {
    // Out of memory for the text: the message still goes out.
    return Status(Status::Code::kInternal, std::string());
  }
}

}  // namespace morv
