#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// Turns a child's output stream into lines. Attach it to a command's
// standard output and/or error (StreamTarget::writer) and call finish()
// after the child has ended.
//
// A line is delivered without its line feed and without one carriage return
// before it; finish() delivers a last unterminated line unchanged. A line
// longer than kMaxLineBytes (counted with that carriage return) stops the
// writer for good: onError runs once, and every later write and finish()
// answer the limit error. Callbacks run under the writer's own lock, one
// line at a time and in order; they must not write into the same writer.
//
// The line handed to onLine is a view that is valid only during the call.
class ProcessLineWriter {
 public:
  static constexpr std::size_t kMaxLineBytes = 1048576;

  using LineFn = std::function<void(std::string_view line)>;
  using ErrorFn = std::function<void()>;

  explicit ProcessLineWriter(LineFn onLine, ErrorFn onError = {});
  ProcessLineWriter(const ProcessLineWriter&) = delete;
  ProcessLineWriter& operator=(const ProcessLineWriter&) = delete;

  struct WriteResult {
    std::size_t consumed = 0;
    std::optional<std::string> error;
  };
  WriteResult write(std::string_view bytes);
  std::optional<std::string> finish();

  // "process output line exceeds 1048576 bytes"
  static std::string limitErrorText();

 private:
  std::mutex mu_;
  std::string pending_;
  LineFn onLine_;
  ErrorFn onError_;
  std::optional<std::string> err_;
};

}  // namespace kavrin
