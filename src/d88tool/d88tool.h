// d88tool: shows what a D88 file holds, why a disk is or is not recognised as Disk A or
// Disk B, checks the file's structure, and reads sector runs or whole disks into raw files.

#ifndef D88CUT_D88TOOL_D88TOOL_H_
#define D88CUT_D88TOOL_D88TOOL_H_

namespace d88tool {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;  // a usage error, or a file that cannot be opened or written
// check found problems, read read nothing, flatten refused; ls found no N88-BASIC file system,
// get met none or wrote a damaged file
constexpr int kExitProblems = 2;

// The whole program: parses the command line, runs one subcommand, returns the exit status.
int RunD88Tool(int argc, const char* const argv[]);

}  // namespace d88tool

#endif  // D88CUT_D88TOOL_D88TOOL_H_
