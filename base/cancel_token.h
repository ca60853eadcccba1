#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace kavrin {

// Why a token ended.
enum class CancelReason {
  None,              // still running
  Canceled,          // its source (or a parent) was cancelled
  DeadlineExceeded,  // its time limit passed
};

namespace detail {
struct CancelState;
}

class CancelToken;

// Keeps a callback registered on a token; dropping it unregisters the
// callback (a callback that is already running is not waited for).
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();
  void reset();

 private:
  friend class CancelToken;
  CancelRegistration(std::weak_ptr<detail::CancelState> state, std::uint64_t id);
  std::weak_ptr<detail::CancelState> state_;
  std::uint64_t id_ = 0;
};

// The receiving side of a cancellation: a cheap copyable handle that a run is
// bound to. A default token never ends. A token ends once and for good, when
// its source is cancelled, when its deadline passes, or when a parent ends.
class CancelToken {
 public:
  CancelToken() = default;

  bool done() const;
  CancelReason reason() const;
  // "operation canceled" or "deadline exceeded"; empty while running.
  std::string errorText() const;
  // The same text as an Error coded ErrorKind::canceled or timedOut.
  Error error() const;
  std::optional<std::chrono::steady_clock::time_point> deadline() const;
  // True when this token can never end (no source behind it).
  bool neverEnds() const { return state_ == nullptr; }

  // Runs `fn` once when the token ends: at once on this thread when it has
  // ended already, otherwise on the thread that ends it (the canceller or
  // the deadline timer). Callbacks must be short and must not block.
  [[nodiscard]] CancelRegistration onCancel(std::function<void()> fn) const;

  // Waits until the token ends or `timeout` passes; true when it ended.
  bool waitFor(std::chrono::nanoseconds timeout) const;

 private:
  friend class CancelSource;
  explicit CancelToken(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::CancelState> state_;
};

// The owning side: ends its token on cancel(), at its deadline, or when the
// parent token ends. The token outlives the source safely; dropping the
// source does not end the token (only cancel() does).
class CancelSource {
 public:
  CancelSource();
  explicit CancelSource(std::chrono::nanoseconds timeout);
  explicit CancelSource(const CancelToken& parent, std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
  CancelSource(const CancelSource&) = delete;
  CancelSource& operator=(const CancelSource&) = delete;
  CancelSource(CancelSource&&) noexcept = default;
  CancelSource& operator=(CancelSource&&) noexcept = default;

  CancelToken token() const { return CancelToken(state_); }
  void cancel() const;
  // A cancel operation that can be stored elsewhere (the analysis slot).
  std::function<void()> canceller() const;

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace kavrin
