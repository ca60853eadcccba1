/*
 * Cuts a byte stream that arrives in pieces of any size into lines. write() hands out each
 * finished line and keeps the unfinished rest in pending_, which the next write continues and
 * finish() delivers. Once the limit is exceeded, err_ stays set and turns later writes away.
 */
#include "base/process_line_writer.h"

#include <cstring>

#include <fmt/format.h>

namespace kavrin {

ProcessLineWriter::ProcessLineWriter(LineFn onLine, ErrorFn onError)
    : onLine_(std::move(onLine)), onError_(std::move(onError)) {}

std::string ProcessLineWriter::limitErrorText() {
  return fmt::format("process output line exceeds {} bytes", kMaxLineBytes);
}

ProcessLineWriter::WriteResult ProcessLineWriter::write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  WriteResult result;
  if (err_) {
    result.error = err_;
    return result;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const void* lf = std::memchr(p, '\n', left);
    const std::size_t chunk = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : left;
    // Checked before the chunk is appended, so pending_ never exceeds the limit and finish() can
    // still deliver what earlier writes left there.
    if (pending_.size() + chunk > kMaxLineBytes) {
      err_ = limitErrorText();
      if (onError_) onError_();
      result.error = err_;
      return result;
    }
    if (!lf) {
      pending_.append(p, chunk);
      result.consumed += chunk;
      return result;
    }
    // A whole line inside this write goes out as a view of the caller's
    // bytes; only lines split across writes are copied.
    std::string_view line;
    if (pending_.empty()) {
      line = std::string_view(p, chunk);
    } else {
      pending_.append(p, chunk);
      line = pending_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (onLine_) onLine_(line);
    // Cleared only after the callback, since line may be a view of pending_.
    pending_.clear();  // keeps its capacity for the next split line
    p += chunk + 1;
    left -= chunk + 1;
    // The extra byte is the line feed, which counts as consumed but not towards the limit.
    result.consumed += chunk + 1;
  }
  return result;
}

std::optional<std::string> ProcessLineWriter::finish() {
  std::lock_guard lock(mu_);
  if (!pending_.empty()) {
    if (onLine_) onLine_(pending_);
    pending_.clear();
  }
  return err_;
}

}  // namespace kavrin
