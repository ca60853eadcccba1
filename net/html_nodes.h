#pragma once

// An HTML5 document tree (gumbo) and the small helpers the broadcaster page
// reader walks it with. Every walk is iterative, and the tree's memory is
// released in one sweep, so a deeply nested page (a 4 MiB body can nest a
// million elements) cannot exhaust the stack.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct GumboInternalNode;

namespace kavrin {

using HtmlNode = GumboInternalNode;

// Real pages nest a few dozen elements; browsers flatten beyond about 500.
inline constexpr std::size_t kMaxHtmlNesting = 512;

// A quick, lenient estimate of the element nesting: start tags of elements
// that are neither void nor closed implicitly push, end tags pop to their
// match, raw-text contents and comments are skipped. True when the
// estimate exceeds `limit`.
bool htmlNestingExceeds(std::string_view html, std::size_t limit);

class HtmlDocument {
 public:
  // Parses a whole document; invalid UTF-8 becomes U+FFFD. Fails for a
  // document nested deeper than kMaxHtmlNesting elements (the parser's
  // scope checks make such input quadratic: a 4 MiB body of nested tags
  // would take hours) and when the parser gives no tree at all.
  static std::expected<std::unique_ptr<HtmlDocument>, std::string> parse(std::string_view bytes);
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
