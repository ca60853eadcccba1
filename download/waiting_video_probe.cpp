#include "download/waiting_video_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "media/ffprobe_payload.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

using Clock = std::chrono::steady_clock;

// A probe reads a container's header and the first packets of each stream:
// a few hundred KB of an MKV or WebM. An MP4 whose index sits at its end
// would have to come through the pipe whole; past this much the pipe is
// closed, and the caller probes the file, which can seek.
constexpr std::size_t kMostFed = 16 * 1024 * 1024;
constexpr std::size_t kChunk = 64 * 1024;
// From the first byte fed to the answer: the file probe's own limit.
constexpr auto kProbeLimit = std::chrono::seconds(20);
// A probe that reads nothing is looked at this often for the limit.
constexpr int kPollStepMs = 100;

}  // namespace

WaitingVideoProbe::WaitingVideoProbe(const std::string& ffprobe, const CancelToken& parent) : stop_(parent) {
  int pair[2];
  // A socket rather than a pipe: a write to a probe that has ended fails
  // with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in the program.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  ours_ = UniqueFd(pair[0]);
  runner_ = std::thread([this, ffprobe, theirs = UniqueFd(pair[1])]() mutable { run(ffprobe, std::move(theirs)); });
}

WaitingVideoProbe::~WaitingVideoProbe() {
  stop_.cancel();
  ours_.close();
  if (runner_.joinable()) runner_.join();
}

void WaitingVideoProbe::run(const std::string& ffprobe, UniqueFd theirs) {
  auto out =
      runTool({.program = ffprobe,
               .args = {"-v", "error", "-show_entries", std::string(kVideoCheckEntries), "-of", "json", "pipe:0"},
               .token = stop_.token(),
               .waitDelay = std::chrono::seconds(1),
               .out = StreamTarget::capture(),
               .err = StreamTarget::null(),
               .in = theirs.get(),
                      // The child holds its own copy: with ours closed, a
                      // probe that has ended fails the next write at once.
               .started = [&theirs] { theirs.close(); }});
  {
    std::lock_guard lock(mu_);
    result_ = std::move(out);
  }
  ended_.notify_all();
}

void WaitingVideoProbe::feed(int fd, const CancelToken& token, Clock::time_point deadline) {
  std::vector<char> chunk(kChunk);
  std::size_t fed = 0;
  while (fed < kMostFed) {
    const ssize_t got = ::read(fd, chunk.data(), std::min(kChunk, kMostFed - fed));
    if (got < 0 && errno == EINTR) continue;
    // The file's end, or a file that cannot be read: either way the probe
    // sees its input end and answers what it has.
    if (got <= 0) return;
    std::size_t at = 0;
    while (at < static_cast<std::size_t>(got)) {
      const ssize_t sent =
          ::send(ours_.get(), chunk.data() + at, static_cast<std::size_t>(got) - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        at += static_cast<std::size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      // The probe has read what it needed and ended (EPIPE), or was killed.
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
      if (token.done() || stop_.token().done() || Clock::now() >= deadline) return;
      // A killed probe wakes this at once (its end of the socket closes).
      pollfd wait{ours_.get(), POLLOUT, 0};
      (void)::poll(&wait, 1, kPollStepMs);
    }
    fed += static_cast<std::size_t>(got);
  }
}

std::optional<bool> WaitingVideoProbe::probe(int fd, const CancelToken& token) {
  if (!runner_.joinable() || ours_.get() < 0) return std::nullopt;
  const auto deadline = Clock::now() + kProbeLimit;
  const CancelRegistration link = token.onCancel([this] { stop_.cancel(); });
  feed(fd, token, deadline);
  ours_.close();  // the end of its input
  std::unique_lock lock(mu_);
  if (!ended_.wait_until(lock, deadline, [this] { return result_.has_value(); })) {
    lock.unlock();
    stop_.cancel();
    lock.lock();
    ended_.wait(lock, [this] { return result_.has_value(); });
    return std::nullopt;
  }
  if (token.done() || !*result_) return std::nullopt;
  auto payload = decodeFFprobePayload((*result_)->out);
  if (!payload) return std::nullopt;
  return std::any_of(payload->streams.begin(), payload->streams.end(), [](const ffprobeStream& stream) {
    return equalFoldText(stream.codec_type, "video") && stream.disposition.attached_pic == 0;
  });
}

}  // namespace kavrin
