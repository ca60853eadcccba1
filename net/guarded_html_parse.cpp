#include "net/guarded_html_parse.h"

#include <gumbo.h>
#include <signal.h>
#include <time.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace kavrin {

// Every block gumbo allocates is linked into one list. Named outside the
// file's anonymous namespace: the parse's heap, a member of a class every
// file sees, holds the list's head.
struct alignas(std::max_align_t) GuardedHtmlParseBlock {
  GuardedHtmlParseBlock* prev;
  GuardedHtmlParseBlock* next;
  std::size_t size;
};

namespace {

using BlockHeader = GuardedHtmlParseBlock;

std::int64_t threadCpuNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr int kLeftOverBudget = 1;
constexpr int kLeftAfterAssertion = 2;

// Where this thread leaves a running parse; null outside one. Static TLS of
// the program itself, so the signal handler may read it.
thread_local sigjmp_buf* parseEscape = nullptr;

struct sigaction previousAbortAction{};

void onAbort(int signo, siginfo_t* info, void* context) {
  if (parseEscape != nullptr) {
    sigjmp_buf* escape = parseEscape;
    parseEscape = nullptr;
    siglongjmp(*escape, kLeftAfterAssertion);
  }
  // Not inside a parse: whatever was there before acts; abort() then ends
  // the process as always.
  if ((previousAbortAction.sa_flags & SA_SIGINFO) != 0) {
    if (previousAbortAction.sa_sigaction != nullptr) previousAbortAction.sa_sigaction(signo, info, context);
  } else if (previousAbortAction.sa_handler != SIG_DFL && previousAbortAction.sa_handler != SIG_IGN &&
             previousAbortAction.sa_handler != nullptr) {
    previousAbortAction.sa_handler(signo);
  }
}

void installAbortHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action{};
    action.sa_sigaction = onAbort;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGABRT, &action, &previousAbortAction);
  });
}

}  // namespace

struct GuardedHtmlParse::Heap {
  BlockHeader head{&head, &head, 0};
  std::size_t live = 0;
  std::size_t limit = static_cast<std::size_t>(-1);
  std::int64_t cpuDeadline = 0;  // thread CPU time, nanoseconds
  unsigned sinceClockCheck = 0;
  bool budgeted = false;

  ~Heap() {
    BlockHeader* b = head.next;
    while (b != &head) {
      BlockHeader* next = b->next;
      std::free(b);
      b = next;
    }
  }

  // Every allocation counts its bytes; every 1024th also looks at the
  // clock. Between two allocations gumbo does at most one scope check or
  // one run of attribute comparisons, so the budget holds to within a few
  // milliseconds.
  bool overBudget(std::size_t size) {
    if (size > limit - live) return true;
    if (++sinceClockCheck < 1024) return false;
    sinceClockCheck = 0;
    return threadCpuNanos() >= cpuDeadline;
  }

  static void* allocate(void* userdata, std::size_t size) {
    auto* heap = static_cast<Heap*>(userdata);
    if (heap->budgeted && parseEscape != nullptr && heap->overBudget(size)) {
      sigjmp_buf* escape = parseEscape;
      parseEscape = nullptr;
      siglongjmp(*escape, kLeftOverBudget);
    }
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    // Gumbo cannot report a failed allocation; end like operator new would.
    if (block == nullptr) std::abort();
    block->size = size;
    block->prev = &heap->head;
    block->next = heap->head.next;
    heap->head.next->prev = block;
    heap->head.next = block;
    heap->live += size;
    return block + 1;
  }

  static void deallocate(void* userdata, void* ptr) {
    if (ptr == nullptr) return;
    auto* heap = static_cast<Heap*>(userdata);
    BlockHeader* block = static_cast<BlockHeader*>(ptr) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    heap->live -= block->size;
    std::free(block);
  }
};

GuardedHtmlParse::GuardedHtmlParse(std::string text) : text_(std::move(text)), heap_(std::make_unique<Heap>()) {}

GuardedHtmlParse::~GuardedHtmlParse() = default;

namespace {

// The fenced call itself, kept free of objects that would need unwinding.
// Answers 0 when gumbo returned, else how the parse was left.
int parseFenced(const GumboOptions* options, const std::string* text, GumboOutput** output) {
  sigjmp_buf escape;
  const int left = sigsetjmp(escape, 1);
  if (left != 0) return left;
  parseEscape = &escape;
  *output = gumbo_parse_with_options(options, text->data(), text->size());
  parseEscape = nullptr;
  return 0;
}

}  // namespace

GuardedHtmlParse::Outcome GuardedHtmlParse::run(std::chrono::nanoseconds cpuBudget, std::size_t memoryLimit) {
  installAbortHandlerOnce();
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Heap::allocate;
  options.deallocator = &Heap::deallocate;
  options.userdata = heap_.get();
  // Parse errors are not used; recording them copies the open-element stack
  // per error, which grows quadratically on nested input.
  options.max_errors = 0;
  heap_->limit = memoryLimit;
  heap_->cpuDeadline = threadCpuNanos() + cpuBudget.count();
  heap_->budgeted = true;

  GumboOutput* output = nullptr;
  const int left = parseFenced(&options, &text_, &output);
  heap_->budgeted = false;
  if (left == kLeftOverBudget) return Outcome::OverBudget;
  if (left != 0) return Outcome::ParserFailed;
  output_ = output;
  return Outcome::Parsed;
}

}  // namespace kavrin
