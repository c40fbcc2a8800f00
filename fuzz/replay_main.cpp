// The regression replay of the fuzz targets: `fuzz_replay <reader> <corpus
// folder or file>...` runs every file named through that reader's target
// once. Built with the normal compiler (no libFuzzer), so CI replays the
// corpora as unit tests; every target is compiled into this one program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace talpex::fuzz {

namespace {

std::map<std::string, Target>& targets() {
  static std::map<std::string, Target> table;  // filled by the targets' static initialisers
  return table;
}

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& arg) {
  std::vector<std::filesystem::path> out;
  if (std::filesystem::is_directory(arg)) {
    for (const auto& entry : std::filesystem::directory_iterator(arg)) {
      if (entry.is_regular_file()) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
  } else {
    out.push_back(arg);
  }
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: fuzz_replay <reader> <corpus folder or file>...\nreaders:");
  for (const auto& [name, target] : targets()) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

bool registerTarget(const char* reader, Target target) {
  targets().emplace(reader, target);
  return true;
}

}  // namespace talpex::fuzz

int main(int argc, char** argv) {
  using namespace talpex::fuzz;
  if (argc < 3) return usage();
  const auto found = targets().find(argv[1]);
  if (found == targets().end()) {
    std::fprintf(stderr, "replay: no target %s\n", argv[1]);
    return usage();
  }
  std::size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    for (const auto& file : inputsOf(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return 1;
      }
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Printed first, so a crash names the input that caused it.
      std::fprintf(stderr, "replay: %s\n", file.filename().c_str());
      found->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "replay: no corpus files found\n");
    return 1;
  }
  std::printf("replay: %zu inputs, no failure\n", count);
  return 0;
}
