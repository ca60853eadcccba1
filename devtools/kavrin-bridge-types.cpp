// Writes the page's bridge declarations from the bridge table's description:
//
//   kavrin-call --describe | kavrin-bridge-types FOLDER
//
// reads the description on standard input and writes FOLDER/records.ts and
// FOLDER/methods.ts (frontend/src/bridge), leaving a file that would not
// change untouched. A description it cannot write (a type the back end does
// not declare) exits 1 and writes nothing. `make bridge-types` runs it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "devtools/bridge_types.h"

namespace {

bool writeIfChanged(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == text) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "kavrin-bridge-types: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kavrin-call --describe | kavrin-bridge-types FOLDER\n", stderr);
    return 2;
  }
  std::ostringstream input;
  input << std::cin.rdbuf();
  const kavrin::Json described = kavrin::parseJsonText(input.str());
  if (described.is_discarded()) {
    std::fputs("kavrin-bridge-types: standard input is no JSON\n", stderr);
    return 1;
  }
  auto types = kavrin::pageBridgeTypes(described);
  if (!types) {
    std::fprintf(stderr, "kavrin-bridge-types: %s\n", types.error().c_str());
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "kavrin-bridge-types: %s is no folder\n", folder.c_str());
    return 1;
  }
  const bool ok =
      writeIfChanged(folder / "records.ts", types->records) && writeIfChanged(folder / "methods.ts", types->methods);
  return ok ? 0 : 1;
}
