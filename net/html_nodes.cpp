/*
 * Turns page bytes into a Gumbo tree and reads tag names, text and attributes from it. Parsing
 * runs through a nesting estimate, a UTF-8 repair, a parse bounded in time and memory, and a depth
 * measurement of the finished tree; a failure at any of these steps yields an Error and no
 * document. The document object owns the parse that holds the tree, so node pointers taken from it
 * must not outlive it. Both tree traversals keep an explicit stack instead of recursing, so deep
 * nesting cannot exhaust the call stack.
 */
#include "net/html_nodes.h"

#include <gumbo.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "net/guarded_html_parse.h"
#include "net/web_url.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// The deepest element's number of element ancestors, itself included.
std::size_t elementDepth(const HtmlNode* root) {
  std::size_t deepest = 0;
  // Each entry pairs a node with the number of elements above it. A document holding html, body
  // and a text node gives 2, because neither the document nor the text counts.
  std::vector<std::pair<const HtmlNode*, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      ++depth;
      deepest = std::max(deepest, depth);
      children = &node->v.element.children;
    } else if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    }
    if (children == nullptr) continue;
    for (unsigned i = 0; i < children->length; ++i) {
      stack.emplace_back(static_cast<const HtmlNode*>(children->data[i]), depth);
    }
  }
  return deepest;
}

// Under AddressSanitizer every block the parser allocates costs several
// times as much, and a plain 4 MiB page came close to the budget; such a
// build gives the parse twice the time, so that what it refuses is
// still what the shipped program refuses.
#if defined(__SANITIZE_ADDRESS__)
#define KAVRIN_HTML_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested, not joined with &&, because a preprocessor without __has_feature
// could not parse the combined condition.
#define KAVRIN_HTML_UNDER_ASAN 1
#endif
#endif
#ifdef KAVRIN_HTML_UNDER_ASAN
constexpr int kCpuBudgetScale = 2;
#else
constexpr int kCpuBudgetScale = 1;
#endif

Error nestingError() {
  return Error("the document nests more than " + std::to_string(kMaxHtmlNesting) + " elements deep");
}

// The type test must come first: v is a union, and v.element is meaningful only for element nodes.
bool isSkippedTextContainer(const HtmlNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT) return false;
  GumboTag tag = node->v.element.tag;
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT;
}

// Null means the node type has no children, which differs from an element with an empty vector.
const GumboVector* childrenOf(const HtmlNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

}  // namespace

struct HtmlDocument::Impl {
  explicit Impl(std::string text) : parse(std::move(text)) {}
  GuardedHtmlParse parse;
};

HtmlDocument::HtmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
HtmlDocument::~HtmlDocument() = default;

std::expected<std::unique_ptr<HtmlDocument>, Error> HtmlDocument::parse(std::string_view bytes) {
  // The quick estimate refuses what is certainly too deep before the parser
  // spends its budget on it.
  if (htmlNestingExceeds(bytes, kMaxHtmlNesting)) return std::unexpected(nestingError());
  // Gumbo expects UTF-8; a broken byte would otherwise be dropped silently.
  auto impl = std::make_unique<Impl>(toValidUTF8(bytes));
  // Sized by the bytes received, before the UTF-8 repair; an empty body still gets the base
  // amount.
  const std::size_t memoryLimit = kHtmlParseMemoryBase + kHtmlParseMemoryPerInputByte * bytes.size();
  // The sanitizer scale stretches only the time; the memory limit is the same in both builds.
  switch (impl->parse.run(kHtmlParseCpuBudget * kCpuBudgetScale, memoryLimit)) {
    case GuardedHtmlParse::Outcome::OverBudget:
      return std::unexpected(Error("the document takes too much time or memory to parse"));
    case GuardedHtmlParse::Outcome::ParserFailed:
      return std::unexpected(Error("the parser failed on the document"));
    case GuardedHtmlParse::Outcome::Parsed:
      break;
  }
  const GumboOutput* output = impl->parse.output();
  if (output == nullptr || output->document == nullptr) {
    return std::unexpected(Error("the parser gave no document"));
  }
  // The depth of the tree the parser really built decides.
  if (elementDepth(output->document) > kMaxHtmlNesting) return std::unexpected(nestingError());
  return std::unique_ptr<HtmlDocument>(new HtmlDocument(std::move(impl)));
}

// Needs no null checks, since parse() returns a document only after testing both pointers.
const HtmlNode* HtmlDocument::root() const { return impl_->parse.output()->document; }

// Visits a parent before its children, in document order. A false from the visitor skips that
// node's children only; the walk goes on with its siblings.
void walkHTMLNodes(const HtmlNode* node, const std::function<bool(const HtmlNode*)>& visitor) {
  if (node == nullptr) return;
  std::vector<const HtmlNode*> stack{node};
  while (!stack.empty()) {
    const HtmlNode* current = stack.back();
    stack.pop_back();
    if (!visitor(current)) continue;
    const GumboVector* children = childrenOf(current);
    if (children == nullptr) continue;
    // Pushed last to first so that the first child is popped first. The index runs from length
    // down to 1 because an unsigned counter never drops below zero.
    for (unsigned i = children->length; i > 0; --i) {
      stack.push_back(static_cast<const HtmlNode*>(children->data[i - 1]));
    }
  }
}

std::string htmlTagName(const HtmlNode* node) {
  if (node == nullptr || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) return {};
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // An unknown tag has no normalized name, so it is cut from the source: "<My-Tag a=1>" becomes
  // "My-Tag", then "my-tag". The call narrows the piece in place, hence the copy.
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data != nullptr ? std::string_view(piece.data, piece.length) : std::string_view());
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string htmlNodeText(const HtmlNode* node) {
  std::string out;
  walkHTMLNodes(node, [&](const HtmlNode* n) {
    if (isSkippedTextContainer(n)) return false;
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
      out += n->v.text.text;
      // Keeps text of neighbouring nodes apart, also inside a word: "fo<b>o</b>" gives "fo o ",
      // with a trailing blank.
      out.push_back(' ');
    }
    return true;
  });
  return out;
}

std::string htmlAttribute(const HtmlNode* node, std::string_view name) {
  if (node == nullptr || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) return {};
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (equalFoldText(attribute->name, name)) return std::string(trimView(attribute->value));
  }
  // A missing attribute and an empty one both give an empty string, so callers cannot tell them
  // apart.
  return {};
}

// Matches part of a class name too: "nav" is found in "main-navbar". Names are tested one by one,
// so a word with an inner blank never matches across two of them.
bool htmlClassContains(const HtmlNode* node, std::string_view word) {
  const std::string wanted = toLowerText(trimView(word));
  const std::string classes = collapseWhiteSpace(toLowerText(htmlAttribute(node, "class")));
  std::string_view rest = classes;
  while (!rest.empty()) {
    auto blank = rest.find(' ');
    // With no blank left, substr takes the whole remainder, so the last name is tested before the
    // loop ends.
    std::string_view name = rest.substr(0, blank);
    if (name.find(wanted) != std::string_view::npos) return true;
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

std::string lastURLPathSegment(std::string_view address) {
  auto url = parseWebURL(address);
  if (!url) return {};
  auto segments = splitCleanURLPath(url->path);
  if (!segments) return {};
  return segments->back();
}

}  // namespace kavrin
