#pragma once

// A small, strict reader of the page's TypeScript type declarations: the
// interfaces and type aliases a file exports, with each member's name,
// optionality and type. It knows the few statement and type forms the
// page's bridge files use and refuses anything else with the file, line and
// token, so a construct it cannot read fails a test instead of being passed
// over. Statements that declare no type (imports, constants, functions, a
// `void` expression) are read only far enough to find their end.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::testing {

struct TsMember;

struct TsType {
  enum class Kind {
    keyword,   // string, number, boolean, null, undefined, unknown, void, never
    literal,   // 'text', 42, true, false
    ref,       // Name or Name<args>
    array,     // T[] (items[0])
    tuple,     // [a: T, b?: U] (items, labels, optional)
    object,    // { members }
    unionOf,   // A | B (items)
    function,  // (params) => R (items[0] is R)
    indexed,   // T[K] (items[0], items[1])
    keyOf,     // keyof T (items[0])
    typeOf,    // typeof name
  };
  Kind kind = Kind::keyword;
  std::string name;            // keyword, reference name or literal text
  bool stringLiteral = false;  // a literal in quotes
  std::vector<TsType> items;
  std::vector<std::string> labels;  // tuple element names
  std::vector<bool> optional;       // tuple elements marked "?"
  std::vector<TsMember> members;
};

struct TsMember {
  std::string name;
  bool optional = false;
  bool method = false;  // name(params): R
  TsType type;
};

struct TsDeclarations {
  std::map<std::string, std::vector<TsMember>> interfaces;  // by name, members in order
  std::map<std::string, TsType> aliases;                     // type Name = T
  std::vector<std::filesystem::path> imports;                // relative imports, resolved to files
};

// Reads one file's text; `origin` names it in errors and resolves imports.
std::expected<TsDeclarations, std::string> readTsDeclarations(std::string_view text,
                                                              const std::filesystem::path& origin);

// Reads every .ts file of a folder (tests left out) and, once each, the
// files they import by relative path; declarations of the same name twice
// are an error.
std::expected<TsDeclarations, std::string> readTsFolder(const std::filesystem::path& folder);

// The type as TypeScript text, for messages.
std::string tsTypeText(const TsType& type);

}  // namespace kavrin::testing
