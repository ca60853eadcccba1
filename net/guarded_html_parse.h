#pragma once

// One run of the HTML5 parser (gumbo) that cannot take the program down with
// it. Gumbo has no way to stop early and ends the process on an internal
// assertion (a 43-byte page such as
// "<table><svg><select><title><select></table>" triggers one), so the run
// is fenced:
//  - every block gumbo allocates comes from this object's heap, which frees
//    them all in one sweep (gumbo's own destroy is recursive and runs out of
//    stack on deep trees);
//  - the heap keeps a budget of thread CPU time and live memory; when it
//    runs out, the allocation leaves the parse;
//  - an assertion failure inside the parse leaves it the same way (a
//    handler of SIGABRT that acts only for a thread inside a parse; every
//    other abort goes on as before).
// Leaving is a siglongjmp back into run(): only gumbo's C frames and the
// allocation, which hold no objects, lie in between, and everything gumbo
// held belongs to the heap.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct GumboInternalOutput;

namespace kavrin {

class GuardedHtmlParse {
 public:
  enum class Outcome {
    Parsed,
    OverBudget,    // the CPU time or memory budget ran out
    ParserFailed,  // gumbo failed one of its own assertions
  };

  explicit GuardedHtmlParse(std::string text);
  ~GuardedHtmlParse();
  GuardedHtmlParse(const GuardedHtmlParse&) = delete;
  GuardedHtmlParse& operator=(const GuardedHtmlParse&) = delete;

  // Parses the text once. The tree's original tags and texts point into the
  // text, which lives as long as this object.
  Outcome run(std::chrono::nanoseconds cpuBudget, std::size_t memoryLimit);

  // The tree; null unless run() answered Parsed.
  GumboInternalOutput* output() const { return output_; }

 private:
  struct Heap;
  std::string text_;
  std::unique_ptr<Heap> heap_;
  GumboInternalOutput* output_ = nullptr;
};

}  // namespace kavrin
