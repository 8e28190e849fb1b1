// The host's one error type. Every command either answers a JSON value or
// fails with the display text of an AppError.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv {

class AppError : public std::exception {
 public:
  enum class Kind { Message, Io, Json, Store };

  // A fixed message of the host, shown unchanged.
  static AppError message(std::string text) { return AppError(Kind::Message, std::move(text)); }
  // A file-system failure; `description` is the system's description,
  // e.g. "No such file or directory (os error 2)".
  static AppError io(std::string description) { return AppError(Kind::Io, std::move(description)); }
  // From an errno value: "<strerror> (os error N)".
  static AppError io_errno(int err);
  static AppError io(const std::error_code& ec);
  static AppError json(std::string description) {
    return AppError(Kind::Json, std::move(description));
  }
  static AppError store(std::string description) {
    return AppError(Kind::Store, std::move(description));
  }

  Kind kind() const { return kind_; }
  // What the error carries, without the kind's prefix.
  const std::string& detail() const { return detail_; }
  // The display text: the message itself, "IO error: {}", "JSON error: {}" or
  // "Store error: {}".
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  AppError(Kind kind, std::string detail);
  Kind kind_;
  std::string detail_;
  std::string text_;
};

// The system's description of an errno value as the host words it:
// "No such file or directory (os error 2)".
std::string os_error_description(int err);

}  // namespace qv
