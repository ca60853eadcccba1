/*
 * Reads the type declarations of a small part of TypeScript into a structure that tests can
 * compare. Text goes through the tokenizer, then through a recursive descent reader that keeps
 * interfaces, exported type aliases and relative imports and steps over values and functions. The
 * folder reader repeats this for each source file and for what those files import, and merges the
 * results into one set of names. Syntax the reader does not know ends in an error with file and
 * line instead of being passed over. A separate function turns a parsed type back into text.
 */
#include "testing/page_declarations.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

namespace kavrin::testing {

namespace fs = std::filesystem;

namespace {

// A quoted text's `value` holds its content without the quotes, and the kind alone tells it from a
// name. `line` is where the token starts.
struct Token {
  enum class Kind { name, text, number, punct, end };
  Kind kind = Kind::end;
  std::string value;
  int line = 0;
};

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Splits the text into names, quoted texts, numbers and punctuation;
// comments go. A template literal is one text token.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view s, const std::string& where) {
  std::vector<Token> out;
  int line = 1;
  std::size_t i = 0;
  auto fail = [&](std::string_view what) { return std::unexpected(fmt::format("{}:{}: {}", where, line, what)); };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.substr(i, 2) == "/*") {
      auto end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return fail("unterminated comment");
      // Line breaks inside the comment are counted here, or all later error positions would be too
      // low.
      line += static_cast<int>(std::count(s.begin() + i, s.begin() + end, '\n'));
      i = end + 2;
    } else if (c == '\'' || c == '"' || c == '`') {
      // A text may span lines, so the token keeps the line of its opening quote.
      const int startLine = line;
      std::string text;
      int braces = 0;  // inside ${ } of a template
      ++i;
      for (;; ++i) {
        if (i >= s.size()) return fail("unterminated text");
        char d = s[i];
        // The backslash goes and the next character stays as it is, so an escaped quote does not
        // end the text: 'it\'s' gives it's. Escapes are not translated; \n becomes the letter n.
        if (d == '\\' && i + 1 < s.size()) {
          text.push_back(s[++i]);
          continue;
        }
        if (d == '\n') ++line;
        if (c == '`' && d == '$' && i + 1 < s.size() && s[i + 1] == '{') ++braces;
        if (c == '`' && braces > 0 && d == '}') --braces;
        // In a template, the closing backtick counts only outside ${ }, so `a${`b`}c` is one token
        // with the content a${`b`}c.
        if (d == c && braces == 0) break;
        text.push_back(d);
      }
      ++i;
      out.push_back({Token::Kind::text, std::move(text), startLine});
    } else if (isNameStart(c)) {
      std::size_t j = i;
      while (j < s.size() && isNameChar(s[j])) ++j;
      out.push_back({Token::Kind::name, std::string(s.substr(i, j - i)), line});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Letters and dots are taken along, so 0x1F, 1.5 and 10n are each one token; whether the
      // number is well formed is not checked. A minus sign is a token of its own.
      std::size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      out.push_back({Token::Kind::number, std::string(s.substr(i, j - i)), line});
      i = j;
    } else {
      static const char* const multi[] = {"...", "=>", "===", "!==", "==", "!=", "&&", "||", "??", "?.", "<=", ">="};
      std::string op(1, c);
      for (const char* m : multi) {
        // The longest operator wins whatever the order of the table, so "===" is not cut to "==".
        // ">>" is not in the table on purpose of nesting: Array<Array<string>> closes with two
        // separate ">" tokens.
        if (s.substr(i).starts_with(m) && std::string_view(m).size() > op.size()) op = m;
      }
      if (std::string_view("{}()[]<>;:,?|&=.!+-*/%^~@#").find(c) == std::string_view::npos) {
        return fail(fmt::format("unknown character '{}'", c));
      }
      out.push_back({Token::Kind::punct, op, line});
      i += op.size();
    }
  }
  // The list always ends with this token. peek() stops at it, so looking ahead cannot run past the
  // end.
  out.push_back({Token::Kind::end, "", line});
  return out;
}

// Walks the tokens with one method for each piece of grammar. The first error is kept in `error_`;
// from then on the loops end through ok(), and the half-filled values still being returned are
// dropped by read(). The result is moved out at the end, so an instance serves for one read()
// only.
class Reader {
 public:
  Reader(std::vector<Token> tokens, fs::path origin) : t_(std::move(tokens)), origin_(std::move(origin)) {}

  std::expected<TsDeclarations, std::string> read() {
    while (ok() && !at(Token::Kind::end)) statement();
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(out_);
  }

 private:
  // ---- tokens
  const Token& peek(std::size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  bool at(Token::Kind kind) const { return peek().kind == kind; }
  // Quoted text does not match, so a member named 'type' in quotes is not taken for the keyword.
  bool is(std::string_view value, std::size_t ahead = 0) const {
    const Token& tok = peek(ahead);
    return (tok.kind == Token::Kind::punct || tok.kind == Token::Kind::name) && tok.value == value;
  }
  bool ok() const { return error_.empty(); }
  void fail(std::string_view expected) {
    // Later errors mostly follow from the first one, so they are not recorded.
    if (!error_.empty()) return;
    const Token& tok = peek();
    error_ = fmt::format("{}:{}: unexpected {} (expected {})", origin_.string(), tok.line,
                         tok.kind == Token::Kind::end ? "end of file" : "'" + tok.value + "'", expected);
  }
  // Moves on only when the token matches. expect() builds on this and turns a mismatch into an
  // error without moving.
  bool accept(std::string_view value) {
    if (!is(value)) return false;
    ++pos_;
    return true;
  }
  void expect(std::string_view value) {
    if (!accept(value)) fail(fmt::format("'{}'", value));
  }
  std::string name() {
    if (!at(Token::Kind::name)) {
      fail("a name");
      return {};
    }
    return t_[pos_++].value;
  }

  // Skips a bracketed run starting at an opening bracket, nesting included.
  void skipBalanced() {
    // One depth counts all three kinds of bracket, and whether they pair up by kind is not
    // checked. Brackets inside quoted text do not count, since that text is a single token.
    int depth = 0;
    do {
      if (at(Token::Kind::end)) return fail("a closing bracket");
      const Token& tok = t_[pos_++];
      if (tok.kind != Token::Kind::punct) continue;
      if (tok.value == "{" || tok.value == "(" || tok.value == "[") ++depth;
      if (tok.value == "}" || tok.value == ")" || tok.value == "]") --depth;
    } while (depth > 0 && ok());
  }
  // Skips a value statement to its ';' outside brackets.
  void skipToSemicolon() {
    while (ok() && !is(";")) {
      if (at(Token::Kind::end)) return fail("';'");
      // Bracketed runs are jumped whole, so the semicolon inside `const f = () => { g(); };` does
      // not end the statement early.
      if (is("{") || is("(") || is("[")) {
        skipBalanced();
      } else {
        ++pos_;
      }
    }
    expect(";");
  }

  // ---- statements
  void statement() {
    if (accept(";")) return;
    if (is("import")) return importStatement();
    // Declarations inside a global block are read like top-level ones and land in the same result.
    if (is("declare") && is("global", 1)) {
      pos_ += 2;
      expect("{");
      while (ok() && !is("}")) statement();
      expect("}");
      return;
    }
    // The flag matters for type aliases and for the `void` statement; interfaces are kept with or
    // without `export`.
    const bool exported = accept("export");
    if (is("interface")) return interfaceDeclaration();
    if (is("type")) return typeAlias(exported);
    if (is("const") || is("let")) {
      ++pos_;
      return skipToSemicolon();
    }
    if (is("function") || (is("async") && is("function", 1))) return functionDeclaration();
    // A call statement such as `void start();` declares nothing and is stepped over.
    if (!exported && is("void")) {
      ++pos_;
      return skipToSemicolon();
    }
    fail("a declaration (import, interface, type, const, function)");
  }

  // Accepts one default name or a braced list, then `from` and a path. The imported names are
  // dropped, since only the file matters to readTsFolder.
  void importStatement() {
    expect("import");
    accept("type");
    if (is("{")) {
      skipBalanced();
    } else {
      name();
    }
    expect("from");
    if (!at(Token::Kind::text)) return fail("a module path");
    const std::string from = t_[pos_++].value;
    expect(";");
    // Package imports are ignored. In web/a.ts, "./b" leads to web/b.ts or, if that file does not
    // exist, to web/b.tsx.
    if (from.starts_with(".")) {
      fs::path file = origin_.parent_path() / (from + ".ts");
      if (!fs::exists(file)) file = origin_.parent_path() / (from + ".tsx");
      // Normalizing gives one spelling for each path, which readTsFolder needs to recognise a file
      // it has already read.
      out_.imports.push_back(file.lexically_normal());
    }
  }

  void interfaceDeclaration() {
    expect("interface");
    std::string id = name();
    if (is("<") || is("extends")) return fail("'{' (generic or extending interfaces are not read)");
    expect("{");
    std::vector<TsMember> members = objectMembers();
    if (!ok()) return;
    // TypeScript would merge two interfaces of one name; here the second is an error, so no
    // members are lost unnoticed.
    if (out_.interfaces.contains(id)) {
      error_ = fmt::format("{}: interface {} declared twice", origin_.string(), id);
      return;
    }
    out_.interfaces[id] = std::move(members);
  }

  void typeAlias(bool exported) {
    expect("type");
    std::string id = name();
    if (accept("<")) typeParameters();
    expect("=");
    TsType type = parseType();
    expect(";");
    // An alias that is not exported is still parsed, so its syntax errors show, but it is not
    // kept. Two files can therefore each have a private alias of the same name without a clash in
    // readTsFolder.
    if (!ok() || !exported) return;
    out_.aliases[id] = std::move(type);
  }

  // <M extends X, N = Y>
  void typeParameters() {
    // Parsed only to get past them; names, bounds and defaults are not stored.
    do {
      name();
      if (accept("extends")) parseType();
      if (accept("=")) parseType();
    } while (ok() && accept(","));
    expect(">");
  }

  void functionDeclaration() {
    accept("async");
    expect("function");
    name();
    if (accept("<")) typeParameters();
    if (!is("(")) return fail("'('");
    skipBalanced();
    // A return type may contain braces itself, so it is parsed as a type; the next "{" is then
    // surely the body.
    if (accept(":")) parseType();
    if (!is("{")) return fail("a function body");
    skipBalanced();
  }

  // ---- members: after '{', up to and including '}'
  std::vector<TsMember> objectMembers() {
    std::vector<TsMember> members;
    while (ok() && !accept("}")) {
      TsMember m;
      if (at(Token::Kind::name) || at(Token::Kind::text)) {
        m.name = t_[pos_++].value;
      } else {
        fail("a member name");
        break;
      }
      m.optional = accept("?");
      // Only the result type of a method is kept: `a(x: number): string` becomes a function type
      // whose single item is string.
      if (is("(")) {
        m.method = true;
        skipBalanced();
        expect(":");
        TsType result = parseType();
        m.type.kind = TsType::Kind::function;
        m.type.items.push_back(std::move(result));
      } else {
        expect(":");
        m.type = parseType();
      }
      // The last member may go without a separator, but only directly before the closing brace.
      if (!accept(";") && !accept(",") && !is("}")) fail("';' or '}'");
      members.push_back(std::move(m));
    }
    return members;
  }

  // ---- types
  TsType parseType() {
    accept("|");  // a leading bar of a union written one member a line
    TsType first = postfix();
    if (is("&")) {
      fail("a type (intersections are not read)");
      return first;
    }
    // A single type is returned as it is, so a union node has at least two items unless an error
    // cut it short.
    if (!is("|")) return first;
    TsType u;
    u.kind = TsType::Kind::unionOf;
    u.items.push_back(std::move(first));
    while (ok() && accept("|")) u.items.push_back(postfix());
    return u;
  }

  // Suffixes wrap from left to right: T[][] is an array of arrays, and A['x'][] an array of an
  // indexed type. An indexed node holds the object type first and the index second.
  TsType postfix() {
    TsType type = primary();
    while (ok() && is("[")) {
      ++pos_;
      if (accept("]")) {
        TsType array;
        array.kind = TsType::Kind::array;
        array.items.push_back(std::move(type));
        type = std::move(array);
      } else {
        TsType index;
        index.kind = TsType::Kind::indexed;
        index.items.push_back(std::move(type));
        index.items.push_back(parseType());
        expect("]");
        type = std::move(index);
      }
    }
    return type;
  }

  TsType primary() {
    static const std::set<std::string, std::less<>> keywords = {"string", "number",  "boolean", "null",
                                                                "undefined", "unknown", "void", "never"};
    TsType type;
    if (at(Token::Kind::text)) {
      type.kind = TsType::Kind::literal;
      type.stringLiteral = true;
      type.name = t_[pos_++].value;
      return type;
    }
    // `true` and `false` arrive as name tokens, so they have to be caught before names are read as
    // references. `stringLiteral` stays false, which keeps 1 apart from '1'.
    if (at(Token::Kind::number) || is("true") || is("false")) {
      type.kind = TsType::Kind::literal;
      type.name = t_[pos_++].value;
      return type;
    }
    if (accept("{")) {
      type.kind = TsType::Kind::object;
      type.members = objectMembers();
      return type;
    }
    if (is("[")) return tupleType();
    if (is("(")) return parenthesized();
    if (accept("keyof")) {
      type.kind = TsType::Kind::keyOf;
      // Reading a postfix type here makes keyof bind tighter than "|": `keyof A | B` is a union of
      // `keyof A` and B, while `keyof A[]` covers the whole array.
      type.items.push_back(postfix());
      return type;
    }
    if (accept("typeof")) {
      type.kind = TsType::Kind::typeOf;
      type.name = name();
      return type;
    }
    if (at(Token::Kind::name)) {
      std::string id = name();
      if (keywords.contains(id)) {
        type.kind = TsType::Kind::keyword;
        type.name = std::move(id);
        return type;
      }
      type.kind = TsType::Kind::ref;
      type.name = std::move(id);
      if (accept("<")) {
        do {
          type.items.push_back(parseType());
        } while (ok() && accept(","));
        expect(">");
      }
      return type;
    }
    fail("a type");
    return type;
  }

  // [a: T, b?: U] or [T, U]
  TsType tupleType() {
    // `items`, `labels` and `optional` run in parallel, one entry for each element; an element
    // without a label gets an empty one.
    TsType tuple;
    tuple.kind = TsType::Kind::tuple;
    expect("[");
    while (ok() && !accept("]")) {
      std::string label;
      bool optional = false;
      // A name may be a label or already the type, and only the colon one or two tokens on
      // decides: `[a: T]` and `[b?: U]` have labels, `[T, U]` has none.
      if (at(Token::Kind::name) && (is(":", 1) || (is("?", 1) && is(":", 2)))) {
        label = name();
        optional = accept("?");
        expect(":");
      }
      if (is("...")) {
        fail("a tuple element (rest elements are not read)");
        return tuple;
      }
      tuple.items.push_back(parseType());
      tuple.labels.push_back(std::move(label));
      tuple.optional.push_back(optional);
      if (!accept(",") && !is("]")) fail("',' or ']'");
    }
    return tuple;
  }

  // A parenthesised type, or a function type (params) => R.
  TsType parenthesized() {
    // Both forms begin with "(", so the brackets are skipped first to see whether "=>" follows. If
    // it does, the parameters are dropped and only the result type is kept.
    const std::size_t start = pos_;
    skipBalanced();
    if (accept("=>")) {
      TsType fn;
      fn.kind = TsType::Kind::function;
      fn.items.push_back(parseType());
      return fn;
    }
    // No arrow, so the reader goes back to the bracket and parses its content as a type.
    pos_ = start;
    expect("(");
    TsType inner = parseType();
    expect(")");
    return inner;
  }

  std::vector<Token> t_;
  fs::path origin_;
  std::size_t pos_ = 0;
  std::string error_;
  TsDeclarations out_;
};

std::expected<std::string, std::string> readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: cannot be read", file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// `origin` is not opened here: it names the text in error messages and is the base for its
// relative imports.
std::expected<TsDeclarations, std::string> readTsDeclarations(std::string_view text, const fs::path& origin) {
  auto tokens = tokenize(text, origin.string());
  if (!tokens) return std::unexpected(tokens.error());
  return Reader(std::move(*tokens), origin).read();
}

// Works through a queue that starts with the folder's own .ts files and grows by the imports of
// each file read, wherever they lie. Test and .d.ts files are left out of the start list only; an
// import may still bring one in. The first failure ends the whole read.
std::expected<TsDeclarations, std::string> readTsFolder(const fs::path& folder) {
  std::vector<fs::path> pending;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".ts") && !name.ends_with(".test.ts") && !name.ends_with(".d.ts")) {
      pending.push_back(entry.path().lexically_normal());
    }
  }
  // Directory order is unspecified; sorting makes the order of reading, and so which error is
  // reported first, the same in each run.
  std::sort(pending.begin(), pending.end());
  TsDeclarations all;
  std::set<fs::path> seen;
  while (!pending.empty()) {
    fs::path file = pending.front();
    pending.erase(pending.begin());
    // A file imported from several places is queued several times but read once, which also ends
    // import cycles.
    if (!seen.insert(file).second) continue;
    auto text = readText(file);
    if (!text) return std::unexpected(text.error());
    auto read = readTsDeclarations(*text, file);
    if (!read) return std::unexpected(read.error());
    for (auto& [id, members] : read->interfaces) {
      // All files share one set of names, so an interface name may occur only once across them.
      if (!all.interfaces.emplace(id, std::move(members)).second) {
        return std::unexpected(fmt::format("interface {} is declared twice ({})", id, file.string()));
      }
    }
    for (auto& [id, type] : read->aliases) {
      if (!all.aliases.emplace(id, std::move(type)).second) {
        return std::unexpected(fmt::format("type {} is declared twice ({})", id, file.string()));
      }
    }
    for (auto& imported : read->imports) pending.push_back(std::move(imported));
  }
  return all;
}

// Writes a type on one line from its parsed form. What the reader dropped cannot come back, so
// parameters appear as "(...)"; tuple labels and optional marks are left out as well, and `[a:
// string, b?: number]` gives "[string, number]".
std::string tsTypeText(const TsType& type) {
  auto join = [](const std::vector<TsType>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += sep;
      out += tsTypeText(items[i]);
    }
    return out;
  };
  switch (type.kind) {
    case TsType::Kind::keyword:
      return type.name;
    case TsType::Kind::literal:
      return type.stringLiteral ? "'" + type.name + "'" : type.name;
    case TsType::Kind::ref:
      return type.items.empty() ? type.name : type.name + "<" + join(type.items, ", ") + ">";
    case TsType::Kind::array:
      return tsTypeText(type.items[0]) + "[]";
    case TsType::Kind::tuple:
      return "[" + join(type.items, ", ") + "]";
    case TsType::Kind::object: {
      std::string out = "{ ";
      // A semicolon and a space follow each member, the last included, as in "{ a: string; b?:
      // number; }".
      for (const auto& m : type.members) out += m.name + (m.optional ? "?: " : ": ") + tsTypeText(m.type) + "; ";
      return out + "}";
    }
    case TsType::Kind::unionOf:
      return join(type.items, " | ");
    case TsType::Kind::function:
      return "(...) => " + tsTypeText(type.items[0]);
    case TsType::Kind::indexed:
      return tsTypeText(type.items[0]) + "[" + tsTypeText(type.items[1]) + "]";
    case TsType::Kind::keyOf:
      return "keyof " + tsTypeText(type.items[0]);
    case TsType::Kind::typeOf:
      return "typeof " + type.name;
  }
  return "?";
}

}  // namespace kavrin::testing
