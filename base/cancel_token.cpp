/*
 * Implements cancellation around one shared state, which sources and tokens hold together. The
 * state leaves None once, through end(), which wakes waiters and runs the callbacks. Deadlines are
 * noticed twice over: by a reader calling current() and by a background timer thread that does the
 * same. A child source hangs a callback on its parent, so an ending travels down but not up.
 * Registrations, timer entries and parent links hold weak pointers, so none of them keeps a state
 * alive.
 */
#include "base/cancel_token.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrin {
namespace detail {

using Clock = std::chrono::steady_clock;

// `mu` guards the reason and the callbacks. The deadline is set while the source is being
// constructed, before another thread can reach the state, and does not change afterwards.
struct CancelState {
  std::mutex mu;
  std::condition_variable cv;
  CancelReason reason = CancelReason::None;
  std::optional<Clock::time_point> deadline;  // own limit, or the parent's when earlier
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t nextId = 1;
  // Its destructor takes the callback off the parent, so a long-lived parent does not collect
  // entries of children that are gone.
  CancelRegistration parentLink;  // follows the parent while this state lives

  // Ends the state once; callbacks run outside the lock.
  void end(CancelReason why) {
    std::map<std::uint64_t, std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      if (reason != CancelReason::None) return;
      reason = why;
      // Taking the whole map under the lock makes each callback run at most once and lets
      // callbacks use this token without deadlock. A registration dropped after this point no
      // longer stops its callback.
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [id, fn] : run) fn();
  }

  // The reason, ending the state first when its deadline has passed (so a
  // reader never sees a live token past its limit, whatever the timer does).
  CancelReason current() {
    {
      std::lock_guard lock(mu);
      if (reason != CancelReason::None) return reason;
      if (!deadline || Clock::now() < *deadline) return CancelReason::None;
    }
    // The lock is released first because end() takes the same mutex. A cancel() may win in that
    // gap, so the reason is read again and can be Canceled.
    end(CancelReason::DeadlineExceeded);
    std::lock_guard lock(mu);
    return reason;
  }
};

namespace {

// One process-wide thread that ends tokens at their deadlines, so that
// callbacks (the kill of a child) run on time even when nobody is asking.
class DeadlineTimer {
 public:
  static DeadlineTimer& instance() {
    // Leaked on purpose: the thread may outlive static destruction.
    static DeadlineTimer* timer = new DeadlineTimer();
    return *timer;
  }

  void add(Clock::time_point at, std::weak_ptr<CancelState> state) {
    {
      std::lock_guard lock(mu_);
      // An entry stays queued until its time even when its state is long gone; the weak pointer
      // then simply yields nothing.
      queue_.emplace(at, std::move(state));
      if (!started_) {
        started_ = true;
        std::thread([this] { loop(); }).detach();
      }
    }
    // The new deadline may be earlier than the one the thread sleeps towards, so it has to look
    // again.
    cv_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (Clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue;
      }
      std::weak_ptr<CancelState> weak = std::move(first->second);
      queue_.erase(first);
      // Callbacks run inside current() on this thread and may create a source with a deadline,
      // which calls add(); holding `mu_` here would deadlock.
      lock.unlock();
      if (auto state = weak.lock()) state->current();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::weak_ptr<CancelState>> queue_;
  bool started_ = false;
};

}  // namespace
}  // namespace detail

using detail::CancelState;
using detail::Clock;

CancelRegistration::CancelRegistration(std::weak_ptr<CancelState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  // Id 0 marks an empty registration, so the moved-from object's destructor does not unregister
  // the callback.
  other.id_ = 0;
}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

CancelRegistration::~CancelRegistration() { reset(); }

void CancelRegistration::reset() {
  if (id_ == 0) return;
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mu);
    state->callbacks.erase(id_);
  }
  state_.reset();
  id_ = 0;
}

bool CancelToken::done() const { return reason() != CancelReason::None; }

CancelReason CancelToken::reason() const { return state_ ? state_->current() : CancelReason::None; }

std::string CancelToken::errorText() const {
  switch (reason()) {
    case CancelReason::Canceled:
      return "operation canceled";
    case CancelReason::DeadlineExceeded:
      return "deadline exceeded";
    case CancelReason::None:
      break;
  }
  return {};
}

Error CancelToken::error() const {
  const CancelReason why = reason();
  if (why == CancelReason::None) return Error();
  return Error(errorText(), why == CancelReason::Canceled ? ErrorKind::canceled : ErrorKind::timedOut);
}

std::optional<Clock::time_point> CancelToken::deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

CancelRegistration CancelToken::onCancel(std::function<void()> fn) const {
  if (!state_) return {};
  // current() makes a passed deadline count as ended. The second check, under the lock, catches an
  // ending in between; without it the callback could be stored after end() had emptied the map and
  // never run.
  if (state_->current() == CancelReason::None) {
    std::unique_lock lock(state_->mu);
    if (state_->reason == CancelReason::None) {
      std::uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(fn));
      return CancelRegistration(state_, id);
    }
  }
  fn();
  return {};
}

bool CancelToken::waitFor(std::chrono::nanoseconds timeout) const {
  if (!state_) {
    // Nothing can end it: just let the time pass.
    std::this_thread::sleep_for(timeout);
    return false;
  }
  const auto until = Clock::now() + timeout;
  {
    std::unique_lock lock(state_->mu);
    while (state_->reason == CancelReason::None) {
      auto wakeAt = until;
      // Sleeps to the earlier of the two limits: with a timeout of 5 s and a deadline 50 ms away
      // it wakes after 50 ms, and current() below then ends the state itself.
      if (state_->deadline && *state_->deadline < wakeAt) wakeAt = *state_->deadline;
      if (Clock::now() >= wakeAt) break;
      state_->cv.wait_until(lock, wakeAt);
    }
  }
  return state_->current() != CancelReason::None;
}

CancelSource::CancelSource() : state_(std::make_shared<CancelState>()) {}

CancelSource::CancelSource(std::chrono::nanoseconds timeout) : CancelSource(CancelToken(), timeout) {}

CancelSource::CancelSource(const CancelToken& parent, std::optional<std::chrono::nanoseconds> timeout)
    : state_(std::make_shared<CancelState>()) {
  std::optional<Clock::time_point> deadline = parent.deadline();
  if (timeout) {
    auto own = Clock::now() + *timeout;
    // The earlier limit wins: under a parent with 10 s left, an own limit of 1 h is dropped and
    // one of 20 ms is kept.
    if (!deadline || own < *deadline) deadline = own;
  }
  state_->deadline = deadline;
  if (!parent.neverEnds()) {
    std::weak_ptr<CancelState> weak = state_;
    std::weak_ptr<CancelState> parentWeak = parent.state_;
    // If the parent has already ended, this runs at once and the child is born ended. The child
    // takes over the parent's reason, so a parent's timeout is not reported as a cancel.
    auto link = parent.onCancel([weak, parentWeak] {
      auto child = weak.lock();
      if (!child) return;
      auto up = parentWeak.lock();
      CancelReason why = up ? up->current() : CancelReason::Canceled;
      child->end(why == CancelReason::None ? CancelReason::Canceled : why);
    });
    std::lock_guard lock(state_->mu);
    state_->parentLink = std::move(link);
  }
  // An inherited deadline is queued too, so the child still ends on time if the parent's state is
  // gone by then.
  if (deadline) detail::DeadlineTimer::instance().add(*deadline, state_);
}

void CancelSource::cancel() const { state_->end(CancelReason::Canceled); }

std::function<void()> CancelSource::canceller() const {
  std::weak_ptr<CancelState> weak = state_;
  return [weak] {
    if (auto state = weak.lock()) state->end(CancelReason::Canceled);
  };
}

}  // namespace kavrin
