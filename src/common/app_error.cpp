/*
 * Builds the display text of an error once, at construction, so that reading it later cannot fail.
 * Errno values and errno-like error codes share one wording, which the constructor then prefixes
 * by kind.
 */
#include "common/app_error.h"

#include <cstring>

namespace qv {

AppError::AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
  switch (kind_) {
    case Kind::Message: text_ = detail_; break;
    case Kind::Io: text_ = "IO error: " + detail_; break;
    case Kind::Json: text_ = "JSON error: " + detail_; break;
    case Kind::Store: text_ = "Store error: " + detail_; break;
  }
}

std::string os_error_description(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer (which may or may not be buf).
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

AppError AppError::io_errno(int err) { return io(os_error_description(err)); }

AppError AppError::io(const std::error_code& ec) {
  // On Linux both categories carry errno values, so code 2 reads "No such file or directory (os
  // error 2)"; other categories keep their own message without a number.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return io_errno(ec.value());
  }
  return io(ec.message());
}

}  // namespace qv
