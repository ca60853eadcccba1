#pragma once

// An HTML5 document tree (gumbo) and the small helpers the broadcaster page
// reader walks it with. Every walk is iterative, and the tree's memory is
// released in one sweep, so a deeply nested page cannot exhaust the stack;
// the parse itself runs fenced (analysis/guarded_html_parse.h).

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/html_nesting.h"

struct GumboInternalNode;

namespace kavrin {

using HtmlNode = GumboInternalNode;

// Real pages nest a few dozen elements; browsers flatten beyond about 500.
inline constexpr std::size_t kMaxHtmlNesting = 512;

// What one parse may spend. A real page of the 4 MiB the fetcher admits
// parses in well under a second and needs some 15 times its size; input
// made to be costly (thousands of attributes on one tag, which the parser
// compares pairwise, or formatting elements that it reopens again and again)
// is stopped when the budget runs out.
inline constexpr std::chrono::milliseconds kHtmlParseCpuBudget{3000};
inline constexpr std::size_t kHtmlParseMemoryBase = std::size_t{64} << 20;
inline constexpr std::size_t kHtmlParseMemoryPerInputByte = 32;

class HtmlDocument {
 public:
  // Parses a whole document; invalid UTF-8 becomes U+FFFD. Fails for a
  // document nested deeper than kMaxHtmlNesting elements (by the quick
  // estimate before the parse, since the parser's scope checks make such
  // input quadratic, and by the tree actually built), for one that runs
  // out of the parse budget or on which the parser fails, and when the
  // parser gives no tree at all.
  static std::expected<std::unique_ptr<HtmlDocument>, Error> parse(std::string_view bytes);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  // The document node (the parent of <html>).
  const HtmlNode* root() const;

 private:
  struct Impl;
  explicit HtmlDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Visits `node` and, when the visitor answers true, walks each child in
// order; false skips only that node's children. An absent node is not
// visited.
void walkHTMLNodes(const HtmlNode* node, const std::function<bool(const HtmlNode*)>& visitor);

// The element's lower-case tag name; empty for anything that is not an
// element.
std::string htmlTagName(const HtmlNode* node);

// The data of every text node below `node`, in document order, each
// followed by one blank; script, style and noscript subtrees are skipped.
std::string htmlNodeText(const HtmlNode* node);

// The trimmed value of the first attribute of that name (any case); empty
// when there is none or the node is absent.
std::string htmlAttribute(const HtmlNode* node, std::string_view name);

// True when one of the element's class names equals or contains `word`
// (both lower-cased, the word trimmed).
bool htmlClassContains(const HtmlNode* node, std::string_view word);

// The last segment of the address's clean path (see splitCleanURLPath), or
// empty.
std::string lastURLPathSegment(std::string_view address);

}  // namespace kavrin
