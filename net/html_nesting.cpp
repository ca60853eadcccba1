#include "net/html_nesting.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavrin {

namespace {

using NameSet = std::unordered_set<std::string_view>;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isVoidElement(std::string_view name) {
  static const NameSet names = {"area",  "base",     "basefont", "bgsound", "br",     "col",     "embed",
                                "frame", "hr",       "image",    "img",     "input",  "isindex", "keygen",
                                "link",  "menuitem", "meta",     "param",   "source", "track",   "wbr"};
  return names.contains(name);
}

// Elements whose content is text up to their own end tag.
bool isRawTextElement(std::string_view name) {
  static const NameSet names = {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"};
  return names.contains(name);
}

// The HTML "special" elements: they stop the search of <li>, <dt> and <dd>
// for an open one of their kind.
bool isSpecialElement(std::string_view name) {
  static const NameSet names = {
      "address",  "applet",   "area",     "article", "aside",   "base",     "basefont",   "bgsound", "blockquote",
      "body",     "br",       "button",   "caption", "center",  "col",      "colgroup",   "dd",      "details",
      "dir",      "div",      "dl",       "dt",      "embed",   "fieldset", "figcaption", "figure",  "footer",
      "form",     "frame",    "frameset", "h1",      "h2",      "h3",       "h4",         "h5",      "h6",
      "head",     "header",   "hgroup",   "hr",      "html",    "iframe",   "img",        "input",   "keygen",
      "li",       "link",     "listing",  "main",    "marquee", "menu",     "meta",       "nav",     "noembed",
      "noframes", "noscript", "object",   "ol",      "p",       "param",    "plaintext",  "pre",     "script",
      "search",   "section",  "select",   "source",  "style",   "summary",  "table",      "tbody",   "td",
      "template", "textarea", "tfoot",    "th",      "thead",   "title",    "tr",         "track",   "ul",
      "wbr",      "xmp"};
  return names.contains(name);
}

// Start tags that close an open <p> first.
bool closesParagraph(std::string_view name) {
  static const NameSet names = {"address", "article", "aside",     "blockquote", "center",     "details", "dialog",
                                "dir",     "div",     "dl",        "fieldset",   "figcaption", "figure",  "footer",
                                "header",  "hgroup",  "main",      "menu",       "nav",        "ol",      "p",
                                "search",  "section", "summary",   "ul",         "h1",         "h2",      "h3",
                                "h4",      "h5",      "h6",        "pre",        "listing",    "form",    "li",
                                "dd",      "dt",      "plaintext", "table",      "hr",         "xmp"};
  return names.contains(name);
}

// Where the search for an open <p> "in button scope" stops.
bool isButtonScopeBoundary(std::string_view name) {
  static const NameSet names = {"applet", "caption", "html",   "table",    "td",
                                "th",     "marquee", "object", "template", "button"};
  return names.contains(name);
}

bool isHeading(std::string_view name) { return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'; }

// Start tags that leave <svg>/<math> content (<font> only with a color,
// face or size).
bool breaksOutOfForeignContent(std::string_view name) {
  static const NameSet names = {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
                                "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
                                "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
                                "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
                                "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"};
  return names.contains(name);
}

// Where an element belongs.
enum class Space : std::uint8_t { Html, Svg, MathMl };

// Foreign elements whose content follows the HTML rules.
bool isIntegrationPoint(std::string_view name, Space space) {
  if (space == Space::Svg) return name == "foreignobject" || name == "desc" || name == "title";
  if (space == Space::MathMl) return name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext";
  return false;
}

// Where the search for an open element "in scope" stops.
bool isScopeBoundary(std::string_view name) {
  static const NameSet names = {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"};
  return names.contains(name);
}

bool isTableScopeBoundary(std::string_view name) { return name == "html" || name == "table" || name == "template"; }

// End tags that close their element only when it is open in scope (the
// others stop at any special element).
bool closesInScope(std::string_view name) {
  static const NameSet names = {
      "address", "article",  "aside",      "blockquote", "button",  "center",  "details", "dialog",  "dir",  "div",
      "dl",      "fieldset", "figcaption", "figure",     "footer",  "header",  "hgroup",  "listing", "main", "menu",
      "nav",     "ol",       "pre",        "search",     "section", "summary", "ul",      "form",    "p",    "li",
      "dd",      "dt",       "applet",     "marquee",    "object",  "a",       "b",       "big",     "code", "em",
      "font",    "i",        "nobr",       "s",          "small",   "strike",  "strong",  "tt",      "u"};
  return names.contains(name);
}

bool isTablePart(std::string_view name) {
  static const NameSet names = {"caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"};
  return names.contains(name);
}

// Closed by the implied end tags that ruby parts generate.
bool hasImpliedEndTag(std::string_view name) {
  static const NameSet names = {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};
  return names.contains(name);
}

// The stack of open elements as far as the rules above follow it. Each
// entry keeps its depth in the tree (content put aside before a table sits
// beside the table, not inside it) and whether it is an HTML element or one
// of <svg>/<math> content.
class OpenElements {
 public:
  struct Entry {
    std::string_view name;
    std::size_t depth;
    Space space;
    bool html() const { return space == Space::Html; }
  };
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit OpenElements(std::size_t limit) : limit_(limit) {}

  bool empty() const { return open_.empty(); }
  const Entry& top() const { return open_.back(); }
  const Entry& at(std::size_t i) const { return open_[i]; }
  bool topIs(std::string_view name) const { return !open_.empty() && open_.back().html() && open_.back().name == name; }
  // Whether an HTML element of that name is open.
  bool has(std::string_view name) const {
    auto it = count_.find(name);
    return it != count_.end() && it->second > 0;
  }
  // Whether a token is handled by the HTML rules: outside <svg>/<math>, or
  // at one of their integration points.
  bool htmlContent() const {
    return open_.empty() || open_.back().html() || isIntegrationPoint(open_.back().name, open_.back().space);
  }
  // Where an element opened now by the foreign rules belongs.
  Space foreignSpace() const { return open_.empty() ? Space::Html : open_.back().space; }

  // Opens an element inside the current one, or, put aside, at the depth
  // of the element at index `beside`. False once the depth passes the limit.
  bool push(std::string_view name, Space space, std::size_t beside = npos) {
    std::size_t depth = open_.empty() ? 1 : open_.back().depth + 1;
    if (beside != npos) depth = open_[beside].depth;
    open_.push_back({name, depth, space});
    ++(space == Space::Html ? count_ : foreignCount_)[name];
    return depth <= limit_;
  }
  void pop() {
    --(open_.back().html() ? count_ : foreignCount_)[open_.back().name];
    open_.pop_back();
  }
  // Whether an <svg>/<math> element of that name is open.
  bool hasForeign(std::string_view name) const {
    auto it = foreignCount_.find(name);
    return it != foreignCount_.end() && it->second > 0;
  }
  // Pops every element from the top down to index `i`, that one included.
  void popDownTo(std::size_t i) {
    while (open_.size() > i) pop();
  }
  // Pops the elements above index `i`, leaving it the top.
  void popAbove(std::size_t i) { popDownTo(i + 1); }

  // The index of the topmost entry that `match` accepts, or npos.
  template <typename Match>
  std::size_t findFromTop(Match match) const {
    for (std::size_t i = open_.size(); i > 0; --i) {
      if (match(open_[i - 1])) return i - 1;
    }
    return npos;
  }
  // The index of the topmost open HTML element of that name, or npos.
  std::size_t lastIndexOf(std::string_view name) const {
    if (!has(name)) return npos;
    return findFromTop([name](const Entry& e) { return e.html() && e.name == name; });
  }
  // Pops through the topmost open HTML element of that name, if any.
  void popThrough(std::string_view name) {
    if (std::size_t i = lastIndexOf(name); i != npos) popDownTo(i);
  }

 private:
  std::vector<Entry> open_;
  std::unordered_map<std::string_view, std::size_t> count_;         // HTML elements
  std::unordered_map<std::string_view, std::size_t> foreignCount_;  // <svg>/<math> elements
  std::size_t limit_;
};

constexpr std::size_t npos = OpenElements::npos;
using Entry = OpenElements::Entry;

bool isHtml(const Entry& e, std::string_view name) { return e.html() && e.name == name; }

// Pops through the topmost open HTML element of that name when it is found
// before an HTML element that `boundary` accepts.
template <typename Boundary>
void popThroughInScope(OpenElements& open, std::string_view name, Boundary boundary) {
  if (!open.has(name)) return;
  const std::size_t i =
      open.findFromTop([name, &boundary](const Entry& e) { return e.html() && (e.name == name || boundary(e.name)); });
  if (i != npos && open.at(i).name == name) open.popDownTo(i);
}

// Closes an open <p> "in button scope".
void closeParagraph(OpenElements& open) {
  if (!open.has("p")) return;
  const std::size_t i =
      open.findFromTop([](const Entry& e) { return e.html() && (e.name == "p" || isButtonScopeBoundary(e.name)); });
  if (i != npos && isHtml(open.at(i), "p")) open.popDownTo(i);
}

// A new <li> (or <dt>/<dd>) closes the open one of its kinds unless a
// special element other than <address>, <div> and <p> lies in between.
void closeListItem(OpenElements& open, std::initializer_list<std::string_view> kinds) {
  bool anyOpen = false;
  for (auto k : kinds) anyOpen = anyOpen || open.has(k);
  if (!anyOpen) return;
  auto isKind = [kinds](const Entry& e) {
    for (auto k : kinds) {
      if (isHtml(e, k)) return true;
    }
    return false;
  };
  const std::size_t i = open.findFromTop([&isKind](const Entry& e) {
    return isKind(e) ||
           (e.html() && isSpecialElement(e.name) && e.name != "address" && e.name != "div" && e.name != "p");
  });
  if (i != npos && isKind(open.at(i))) open.popDownTo(i);
}

bool isSection(const Entry& e) { return e.html() && (e.name == "tbody" || e.name == "thead" || e.name == "tfoot"); }

// Where the tree builder puts elements aside (before the table): directly
// in a table, its sections or rows, outside any cell.
bool isTableContext(const Entry& e) { return e.html() && (e.name == "table" || isSection(e) || e.name == "tr"); }

// Table parts clear the stack back to their context: a cell to its row, a
// row to its section, a section, caption or column group to the table. A
// cell without a row, or a row without a section, gets the ones the parser
// adds. False once the depth passes the limit.
bool openTablePart(OpenElements& open, std::string_view name, std::size_t table) {
  auto above = [&open, table](bool rows) {
    const std::size_t i = open.findFromTop(
        [rows](const Entry& e) { return isSection(e) || (rows && isHtml(e, "tr")) || isHtml(e, "table"); });
    return i != npos && i > table ? i : table;
  };
  if (name == "td" || name == "th") {
    open.popAbove(above(true));
    if (isHtml(open.top(), "table") && !open.push("tbody", Space::Html)) return false;
    if (!isHtml(open.top(), "tr") && !open.push("tr", Space::Html)) return false;
  } else if (name == "tr") {
    open.popAbove(above(false));
    if (isHtml(open.top(), "table") && !open.push("tbody", Space::Html)) return false;
  } else {
    open.popAbove(table);
  }
  return open.push(name, Space::Html);
}

// What the scan does after a start tag.
enum class Next {
  Go,
  TooDeep,
  RawText,    // the content is text up to the element's own end tag
  RestIsText,  // <plaintext>
  Unknown,    // <frameset>: what follows depends on what came before
};

// A <select> inside a table gives way to the table's parts.
bool selectInTable(const OpenElements& open) {
  const std::size_t table = open.lastIndexOf("table");
  return table != npos && table < open.lastIndexOf("select");
}

// The tree builder's reaction to a start tag, as far as depth goes.
Next startTag(OpenElements& open, std::string_view name, bool selfClosing, bool fontBreaksOut) {
  auto push = [&open](std::string_view n, Space space, std::size_t beside = npos) {
    return open.push(n, space, beside) ? Next::Go : Next::TooDeep;
  };

  if (!open.htmlContent()) {
    if (!breaksOutOfForeignContent(name) && !(name == "font" && fontBreaksOut)) {
      return selfClosing ? Next::Go : push(name, open.foreignSpace());
    }
    // Back to the nearest HTML element or integration point.
    while (!open.htmlContent()) open.pop();
  }

  if (name == "html" || name == "head" || name == "body") return Next::Go;
  if (name == "frameset") return Next::Unknown;
  // Template contents follow rules of their own; they are left to the
  // check of the parsed tree.
  if (name == "template") return push(name, Space::Html);
  if (open.has("template")) {
    if (name == "plaintext") return Next::RestIsText;
    return isRawTextElement(name) ? Next::RawText : Next::Go;
  }

  // Inside <select> only its own parts count; the rest is dropped.
  if (open.has("select")) {
    if (name == "option" || name == "optgroup") {
      if (open.topIs("option")) open.pop();
      if (name == "optgroup" && open.topIs("optgroup")) open.pop();
      return push(name, Space::Html);
    }
    if (name == "script") return Next::RawText;
    const bool tablePart = name == "table" || isTablePart(name);
    if (name == "select") {
      open.popThrough("select");
      return Next::Go;
    }
    if (!(name == "input" || name == "keygen" || name == "textarea" || (tablePart && selectInTable(open)))) {
      return Next::Go;
    }
    open.popThrough("select");
  }

  if (name == "plaintext") {
    closeParagraph(open);
    return open.push(name, Space::Html) ? Next::RestIsText : Next::TooDeep;
  }
  if (isRawTextElement(name)) return Next::RawText;

  std::size_t table = open.lastIndexOf("table");
  // A column group holds only columns; anything else closes it.
  if (open.topIs("colgroup") && name != "col") open.pop();
  if (name == "col" && table != npos) {
    // A column closes whatever is open in the table (it goes into a column
    // group).
    open.popAbove(table);
    return Next::Go;
  }
  if (isVoidElement(name)) {
    if (closesParagraph(name)) closeParagraph(open);
    return Next::Go;
  }
  if (isTablePart(name)) {
    // Outside a table the body drops them.
    if (table == npos) return Next::Go;
    return openTablePart(open, name, table) ? Next::Go : Next::TooDeep;
  }
  if (name == "form" && table != npos && isTableContext(open.top())) return Next::Go;  // opened and closed at once
  if (name == "table" && table != npos && open.findFromTop([](const Entry& e) {
        return e.html() && (e.name == "td" || e.name == "th" || e.name == "caption" || e.name == "table");
      }) == table) {
    // A table directly inside a table (not inside one of its cells) closes it.
    open.popDownTo(table);
    table = open.lastIndexOf("table");
  }

  if (name == "li") closeListItem(open, {"li"});
  if (name == "dd" || name == "dt") closeListItem(open, {"dd", "dt"});
  if (closesParagraph(name)) closeParagraph(open);
  if (isHeading(name) && !open.empty() && open.top().html() && isHeading(open.top().name)) open.pop();

  if (name == "a" || name == "nobr" || name == "button") {
    popThroughInScope(open, name, isScopeBoundary);
  } else if (name == "option" || name == "optgroup") {
    if (open.topIs("option")) open.pop();
  } else if (name == "rb" || name == "rtc" || name == "rp" || name == "rt") {
    if (open.has("ruby")) {
      const bool keepRtc = name == "rp" || name == "rt";
      while (!open.empty() && open.top().html() && hasImpliedEndTag(open.top().name) &&
             !(keepRtc && open.top().name == "rtc")) {
        open.pop();
      }
    }
  } else if (name == "form") {
    // A form inside an open form is dropped.
    if (open.has("form")) return Next::Go;
  }
  if (selfClosing && (name == "svg" || name == "math")) return Next::Go;
  const Space space = name == "svg" ? Space::Svg : name == "math" ? Space::MathMl : Space::Html;
  // Directly in a table, content is put aside before it.
  if (table != npos && !open.empty() && isTableContext(open.top())) return push(name, space, table);
  return push(name, space);
}

// The tree builder's reaction to an end tag, as far as depth goes.
void endTag(OpenElements& open, std::string_view name) {
  if (!open.htmlContent() && open.hasForeign(name)) {
    // Closes the nearest foreign element of that name, unless an HTML
    // element comes first; then the HTML rules below decide.
    const std::size_t i = open.findFromTop([name](const Entry& e) { return e.html() || e.name == name; });
    if (i != npos && !open.at(i).html()) {
      open.popDownTo(i);
      return;
    }
  }
  if (open.has("template") && name != "template") return;
  const bool tablePart = name == "table" || isTablePart(name);
  if (open.has("select")) {
    if (name == "option" || name == "optgroup") {
      if (open.topIs("option")) open.pop();
      if (name == "optgroup" && open.topIs("optgroup")) open.pop();
      return;
    }
    if (name == "select" || (tablePart && selectInTable(open) && open.has(name))) {
      open.popThrough("select");
      if (name == "select") return;
    } else if (name != "template") {
      return;
    }
  }
  if (name == "body" || name == "html" || name == "br") return;
  if (isHeading(name)) {
    // Any heading end tag closes the open heading, whatever its level.
    if (!open.has("h1") && !open.has("h2") && !open.has("h3") && !open.has("h4") && !open.has("h5") &&
        !open.has("h6")) {
      return;
    }
    const std::size_t i =
        open.findFromTop([](const Entry& e) { return e.html() && (isHeading(e.name) || isScopeBoundary(e.name)); });
    if (i != npos && isHeading(open.at(i).name)) open.popDownTo(i);
    return;
  }
  // </p>, </li> and the others close whatever is still open inside them,
  // when their element is open in scope.
  if (tablePart) {
    popThroughInScope(open, name, isTableScopeBoundary);
  } else if (name == "p") {
    popThroughInScope(open, name, isButtonScopeBoundary);
  } else if (name == "li") {
    popThroughInScope(open, name, [](std::string_view n) { return isScopeBoundary(n) || n == "ol" || n == "ul"; });
  } else if (closesInScope(name)) {
    popThroughInScope(open, name, isScopeBoundary);
  } else {
    popThroughInScope(open, name, isSpecialElement);
  }
}

// Whether a <font> tag's attributes make it leave <svg>/<math> content.
bool fontAttributeBreaksOut(std::string_view attribute) {
  return attribute == "color" || attribute == "face" || attribute == "size";
}

}  // namespace

bool htmlNestingExceeds(std::string_view html, std::size_t limit) {
  std::string lower(html);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string_view s = lower;
  OpenElements open(limit);
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      // "<!-->" and "<!--->" end at once; otherwise at "-->" or "--!>".
      if (rest.starts_with("<!-->")) {
        i += 5;
        continue;
      }
      if (rest.starts_with("<!--->")) {
        i += 6;
        continue;
      }
      std::size_t end = s.find("--", i + 4);
      while (end != std::string_view::npos && s.substr(end, 3) != "-->" && s.substr(end, 4) != "--!>") {
        end = s.find("--", end + 1);
      }
      if (end == std::string_view::npos) break;
      i = end + (s[end + 2] == '>' ? 3 : 4);
      continue;
    }
    if (rest.starts_with("<![cdata[") && !open.htmlContent()) {
      i = s.find("]]>", i + 9);
      if (i == std::string_view::npos) break;
      i += 3;
      continue;
    }
    const bool isEnd = rest.size() > 1 && rest[1] == '/';
    const bool bogus = rest.size() > 1 && (rest[1] == '!' || rest[1] == '?');
    std::size_t j = i + (isEnd ? 2 : 1);
    if (bogus || (isEnd && j < s.size() && !isAsciiLetter(s[j]))) {
      // A doctype, a processing instruction or "</ ..." is a comment up to
      // the next ">".
      i = s.find('>', j);
      if (i == std::string_view::npos) break;
      ++i;
      continue;
    }
    if (j >= s.size() || !isAsciiLetter(s[j])) {
      ++i;  // a "<" of text
      continue;
    }

    std::size_t k = j;
    while (k < s.size() && s[k] != '>' && s[k] != '/' && !isTagSpace(s[k])) ++k;
    const std::string_view name = s.substr(j, k - j);

    // Attributes as the tokenizer reads them: a quote opens a value only
    // after "="; "/>" marks the tag self-closing.
    bool selfClosing = false;
    bool fontBreaksOut = false;
    while (k < s.size() && s[k] != '>') {
      const char c = s[k];
      if (isTagSpace(c)) {
        ++k;
      } else if (c == '/') {
        ++k;
        if (k < s.size() && s[k] == '>') selfClosing = true;
      } else {
        // An attribute name (its first character may be "=").
        const std::size_t nameStart = k++;
        while (k < s.size() && s[k] != '>' && s[k] != '/' && s[k] != '=' && !isTagSpace(s[k])) ++k;
        if (fontAttributeBreaksOut(s.substr(nameStart, k - nameStart))) fontBreaksOut = true;
        while (k < s.size() && isTagSpace(s[k])) ++k;
        if (k < s.size() && s[k] == '=') {
          ++k;
          while (k < s.size() && isTagSpace(s[k])) ++k;
          if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
            const std::size_t close = s.find(s[k], k + 1);
            k = close == std::string_view::npos ? s.size() : close + 1;
          } else {
            while (k < s.size() && s[k] != '>' && !isTagSpace(s[k])) ++k;
          }
        }
      }
    }
    i = k < s.size() ? k + 1 : s.size();

    if (isEnd) {
      endTag(open, name);
      continue;
    }
    switch (startTag(open, name, selfClosing, fontBreaksOut)) {
      case Next::Go:
        break;
      case Next::TooDeep:
        return true;
      case Next::RestIsText:
      case Next::Unknown:
        return false;
      case Next::RawText: {
        // The content ends at "</name" followed by a blank, "/" or ">".
        std::size_t close = i;
        while ((close = s.find("</", close)) != std::string_view::npos) {
          const std::size_t after = close + 2 + name.size();
          if (s.substr(close + 2, name.size()) == name &&
              (after >= s.size() || s[after] == '>' || s[after] == '/' || isTagSpace(s[after]))) {
            break;
          }
          close += 2;
        }
        i = close == std::string_view::npos ? s.size() : close;
        break;
      }
    }
  }
  return false;
}

}  // namespace kavrin
