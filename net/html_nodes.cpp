#include "net/html_nodes.h"

#include <gumbo.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "text/unicode_text.h"
#include "net/web_url.h"

namespace kavrin {

namespace {

// Every block the parser allocates is linked into one list, so the whole
// tree is freed in a loop instead of gumbo's recursive destroy (which runs
// out of stack on deeply nested input).
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
};

struct ParseHeap {
  BlockHeader head{&head, &head};

  ~ParseHeap() {
    BlockHeader* b = head.next;
    while (b != &head) {
      BlockHeader* next = b->next;
      std::free(b);
      b = next;
    }
  }

  static void* allocate(void* userdata, std::size_t size) {
    auto* heap = static_cast<ParseHeap*>(userdata);
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    // Gumbo cannot report a failed allocation; end like operator new would.
    if (block == nullptr) std::abort();
    block->prev = &heap->head;
    block->next = heap->head.next;
    heap->head.next->prev = block;
    heap->head.next = block;
    return block + 1;
  }

  static void deallocate(void*, void* ptr) {
    if (ptr == nullptr) return;
    BlockHeader* block = static_cast<BlockHeader*>(ptr) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    std::free(block);
  }
};

bool isSkippedTextContainer(const HtmlNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT) return false;
  GumboTag tag = node->v.element.tag;
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT;
}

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

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isVoidElement(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
      "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
  return names.contains(name);
}

// Elements whose content is text up to their own end tag.
bool isRawTextElement(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"};
  return names.contains(name);
}

// Elements that the next sibling of their kind closes (or that only ever
// sit at the top), so they never build depth on their own.
bool isImplicitlyClosed(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead", "tbody", "tfoot",
      "colgroup", "caption", "rb", "rt", "rp", "rtc", "html", "head", "body"};
  return names.contains(name);
}

}  // namespace

bool htmlNestingExceeds(std::string_view html, std::size_t limit) {
  std::string lower(html);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view s = lower;
  std::vector<std::string_view> open;
  std::unordered_map<std::string_view, std::size_t> openCount;
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    if (s.substr(i, 4) == "<!--") {
      i = s.find("-->", i + 4);
      if (i == std::string_view::npos) break;
      i += 3;
      continue;
    }
    if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
      i = s.find('>', i);
      if (i == std::string_view::npos) break;
      ++i;
      continue;
    }
    const bool isEnd = i + 1 < s.size() && s[i + 1] == '/';
    std::size_t j = i + (isEnd ? 2 : 1);
    if (j >= s.size() || !isAsciiLetter(s[j])) {
      ++i;
      continue;
    }
    std::size_t nameEnd = j;
    while (nameEnd < s.size() && s[nameEnd] != '>' && s[nameEnd] != '/' && s[nameEnd] != ' ' &&
           s[nameEnd] != '\t' && s[nameEnd] != '\n' && s[nameEnd] != '\r' && s[nameEnd] != '\f') {
      ++nameEnd;
    }
    const std::string_view name = s.substr(j, nameEnd - j);
    std::size_t k = nameEnd;
    char quote = 0;
    for (; k < s.size(); ++k) {
      char c = s[k];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    i = k < s.size() ? k + 1 : s.size();

    if (isEnd) {
      auto found = openCount.find(name);
      if (found == openCount.end() || found->second == 0) continue;
      while (!open.empty()) {
        std::string_view top = open.back();
        open.pop_back();
        --openCount[top];
        if (top == name) break;
      }
      continue;
    }
    if (isVoidElement(name) || isImplicitlyClosed(name)) continue;
    if (isRawTextElement(name)) {
      std::size_t close = s.find(std::string("</") + std::string(name), i);
      i = close == std::string_view::npos ? s.size() : close;
      continue;
    }
    open.push_back(name);
    ++openCount[name];
    if (open.size() > limit) return true;
  }
  return false;
}

struct HtmlDocument::Impl {
  ParseHeap heap;
  GumboOutput* output = nullptr;
};

HtmlDocument::HtmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HtmlDocument::~HtmlDocument() = default;

std::expected<std::unique_ptr<HtmlDocument>, std::string> HtmlDocument::parse(std::string_view bytes) {
  if (htmlNestingExceeds(bytes, kMaxHtmlNesting)) {
    return std::unexpected("the document nests more than " + std::to_string(kMaxHtmlNesting) + " elements deep");
  }
  auto impl = std::make_unique<Impl>();
  // Gumbo expects UTF-8; a broken byte would otherwise be dropped silently.
  std::string text = toValidUTF8(bytes);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParseHeap::allocate;
  options.deallocator = &ParseHeap::deallocate;
  options.userdata = &impl->heap;
  // Parse errors are not used; recording them copies the open-element stack
  // per error, which grows quadratically on nested input.
  options.max_errors = 0;
  impl->output = gumbo_parse_with_options(&options, text.data(), text.size());
  if (impl->output == nullptr || impl->output->document == nullptr) {
    return std::unexpected(std::string("the parser gave no document"));
  }
  return std::unique_ptr<HtmlDocument>(new HtmlDocument(std::move(impl)));
}

const HtmlNode* HtmlDocument::root() const { return impl_->output->document; }

void walkHTMLNodes(const HtmlNode* node, const std::function<bool(const HtmlNode*)>& visitor) {
  if (node == nullptr) return;
  std::vector<const HtmlNode*> stack{node};
  while (!stack.empty()) {
    const HtmlNode* current = stack.back();
    stack.pop_back();
    if (!visitor(current)) continue;
    const GumboVector* children = childrenOf(current);
    if (children == nullptr) continue;
    for (unsigned i = children->length; i > 0; --i) {
      stack.push_back(static_cast<const HtmlNode*>(children->data[i - 1]));
    }
  }
}

std::string htmlTagName(const HtmlNode* node) {
  if (node == nullptr || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) return {};
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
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
  return {};
}

bool htmlClassContains(const HtmlNode* node, std::string_view word) {
  const std::string wanted = toLowerText(trimView(word));
  const std::string classes = collapseWhiteSpace(toLowerText(htmlAttribute(node, "class")));
  std::string_view rest = classes;
  while (!rest.empty()) {
    auto blank = rest.find(' ');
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
