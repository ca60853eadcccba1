/*
 * Builds errors as a chain: wrapping puts a new text over a shared const copy of the error below,
 * and the lookups walk from the outermost link inwards through cause(). Codes of our own sit in
 * one error category, so they travel as std::error_code beside errno values. A zero code counts as
 * none and lets code() and systemErrno() go on to the cause.
 */
#include "base/error.h"

#include <fmt/format.h>

namespace kavrin {
namespace {

class KavrinErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "kavrin"; }
  std::string message(int value) const override {
    switch (static_cast<ErrorKind>(value)) {
      case ErrorKind::canceled:
        return "cancelled";
      case ErrorKind::timedOut:
        return "timed out";
      case ErrorKind::nameTaken:
        return "name already taken";
      case ErrorKind::corrupt:
        return "corrupt";
      case ErrorKind::unsupported:
        return "unsupported";
      case ErrorKind::locked:
        return "held by another process";
      case ErrorKind::worded:
        return "worded for the user";
      case ErrorKind::unreachable:
        return "server unreachable";
    }
    return "unknown";
  }
};

}  // namespace

const std::error_category& kavrinErrorCategory() {
  // Categories compare by address, so every code must refer to this one object, or equal codes
  // would differ.
  static const KavrinErrorCategory category;
  return category;
}

std::error_code make_error_code(ErrorKind kind) { return {static_cast<int>(kind), kavrinErrorCategory()}; }

Error::Error(std::string text, std::error_code code) : text_(std::move(text)), code_(code) {}

Error Error::fromErrno(std::string_view what, int err) {
  std::error_code code(err, std::generic_category());
  return Error(fmt::format("{}: {}", what, code.message()), code);
}

std::string Error::details() const {
  if (code_ != make_error_code(ErrorKind::worded) || cause_ == nullptr) return {};
  return cause_->message();
}

Error Error::wrap(std::string text) const { return wrap(std::move(text), {}); }

Error Error::wrap(std::string text, std::error_code code) const {
  Error out(std::move(text), code);
  // The copy shares its own cause pointer, so a long chain is not duplicated.
  out.cause_ = std::make_shared<const Error>(*this);
  return out;
}

std::error_code Error::code() const {
  for (const Error* at = this; at != nullptr; at = at->cause()) {
    if (at->code_) return at->code_;
  }
  return {};
}

int Error::systemErrno() const {
  for (const Error* at = this; at != nullptr; at = at->cause()) {
    // The category decides, not the number: ErrorKind::timedOut has the value 2, which read as an
    // errno would be ENOENT.
    if (at->code_ &&
        (at->code_.category() == std::generic_category() || at->code_.category() == std::system_category())) {
      return at->code_.value();
    }
  }
  return 0;
}

bool Error::has(std::error_code code) const {
  for (const Error* at = this; at != nullptr; at = at->cause()) {
    if (at->code_ == code) return true;
  }
  return false;
}

}  // namespace kavrin
