#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace kavrin {

// Causes of our own that are no system error.
enum class ErrorKind {
  canceled = 1,  // a token or the user stopped the work
  timedOut,      // a time limit ran out
  nameTaken,     // the target name is taken (an exclusive create or rename)
  corrupt,       // stored data that cannot be read as what it should be
  unsupported,   // stored data of a form or version this program does not read
  locked,        // a lock another process holds (a second running instance)
  worded,        // a text for the user naming the cause and what to do; the
                 // error it wraps (the system's own text) is for the details
  unreachable,   // a server that gave no usable answer (none, an unreadable
                 // one, or a server failure without a word of its own)
};

const std::error_category& kavrinErrorCategory();
std::error_code make_error_code(ErrorKind kind);

}  // namespace kavrin

template <>
struct std::is_error_code_enum<kavrin::ErrorKind> : std::true_type {};

namespace kavrin {

// The back end's one error type: the text a user or the log reads, a code
// (an errno in the generic category, or a code of ours), and the error it
// wraps. Wrapping keeps the cause, so a caller far up can still ask whether
// "already exists", "not found" or "cancelled" lies underneath, while each
// layer words the text for its own reader. Plain texts appear only at the
// bridge, where an Error becomes its message.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text, std::error_code code = {});

  // "<what>: <system text>", with the errno as its code.
  static Error fromErrno(std::string_view what, int err);

  // A new text around this error, which becomes the cause.
  Error wrap(std::string text) const;
  // The same with a code of its own (the cause's stays reachable).
  Error wrap(std::string text, std::error_code code) const;

  const std::string& message() const { return text_; }
  // The system operation whose failure names both of its paths ("rename",
  // "link"), so a caller does not name them again; empty for other errors.
  const std::string& operation() const { return operation_; }
  Error withOperation(std::string operation) const {
    Error out = *this;
    out.operation_ = std::move(operation);
    return out;
  }
  // Its own code, else the nearest cause's.
  std::error_code code() const;
  // The error this one wraps, or null.
  const Error* cause() const { return cause_.get(); }
  // The errno nearest in the chain, or 0.
  int systemErrno() const;
  // True when this error or any cause carries the code.
  bool has(std::error_code code) const;
  template <typename Enum>
    requires std::is_error_code_enum_v<Enum> || std::is_error_condition_enum_v<Enum>
  bool has(Enum e) const {
    for (const Error* at = this; at != nullptr; at = at->cause()) {
      if (at->code_ == e) return true;
    }
    return false;
  }

  // What a text worded for the user (ErrorKind::worded) keeps for the
  // details: the message of the error it wraps (the system's own text);
  // empty for any other error.
  std::string details() const;

 private:
  std::string text_;
  std::error_code code_;
  std::shared_ptr<const Error> cause_;
  std::string operation_;
};

}  // namespace kavrin
