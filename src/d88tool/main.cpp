#include "d88tool.h"

int main(int argc, char* argv[]) { return d88tool::RunD88Tool(argc, argv); }
