// kavrin-tools: the program's tool supervisor (base/tool_supervisor.h). The
// program starts it with its end of the supervisor's socket as descriptor 3
// and the argument "3"; it serves until the program has ended.
#include <string_view>

#include "base/tool_supervisor.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) != "3") return 2;
  kavrin::tool_supervisor::runToolSupervisor(3);
}
