#include "console.h"
#include "d88tool.h"

int main(int argc, char* argv[]) {
  const d88tool::ConsoleText console;
  return d88tool::RunD88Tool(argc, argv);
}
