#pragma once

// The quick look at a page's nesting before it is parsed. The parser's scope
// checks cost time in proportion to the depth of open elements for every
// tag, so a body of a few MiB nested all the way down would take hours; the
// estimate refuses such a body at once.
//
// The estimate follows the HTML5 tree-building rules that close elements
// without an end tag (a new <li>, <p>, <dt>/<dd>, <option>, <a>, <button>,
// heading or table cell closing the open one; </li>, </p> and other end tags
// closing the inline elements still open inside; a block start tag closing
// an open <p>; breakout tags leaving <svg>/<math>; <select> content; void
// elements and self-closing tags inside <svg>/<math>). Where a rule is left
// out it errs towards less depth, never more: a page that the estimate finds
// too deep is really that deep, so a valid page is never refused here. The
// depth of the tree actually built is checked after the parse.

#include <cstddef>
#include <string_view>

namespace kavrin {

// True when the estimated element nesting exceeds `limit`.
bool htmlNestingExceeds(std::string_view html, std::size_t limit);

}  // namespace kavrin
