// talpex-demo -- PROGRAM [ARGS...]
//
// Runs PROGRAM (the desktop program) against a fake backend and the real
// worker side, in private network and mount namespaces whose only link is
// `lo`: nothing it does reaches the outside. See docs/architecture.md, "Demo".
#include <iostream>
#include <string>
#include <vector>

#include "testing/demo/demo_stack.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "--") {
    std::cerr << "usage: talpex-demo -- PROGRAM [ARGS...]\n";
    return 2;
  }
  return talpex::demo::demo_stack::run(std::vector<std::string>(argv + 2, argv + argc));
}
