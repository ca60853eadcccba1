// Runs a fuzz target's entry over saved inputs without a fuzzing engine: the
// normal test suite replays every seed and every input that once found a
// fault, so a fault found by fuzzing stays found. Arguments are files or
// folders (read recursively, in name order). An input that takes longer
// than the fuzz runs allow counts as a hang and fails the run; a crash or a
// sanitizer report ends the process by itself.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

constexpr auto kHangLimit = std::chrono::seconds(10);

bool readFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (fs::is_regular_file(arg, ec)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "replay: no such input: %s\n", arg.c_str());
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }

  int failures = 0;
  for (const auto& file : files) {
    std::string data;
    if (!readFile(file, data)) {
      std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
      return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const auto took = std::chrono::steady_clock::now() - start;
    if (took > kHangLimit) {
      std::fprintf(stderr, "replay: %s took %lld ms (limit %lld ms)\n", file.c_str(),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(kHangLimit).count()));
      ++failures;
    }
  }
  std::printf("replay: %zu inputs, %d too slow\n", files.size(), failures);
  return failures == 0 ? 0 : 1;
}
