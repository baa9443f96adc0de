// The two renderings of a FileReport: text for people, JSON for scripts. They only format.

#ifndef D88CUT_D88TOOL_RENDER_H_
#define D88CUT_D88TOOL_RENDER_H_

#include <nlohmann/json.hpp>
#include <string>

#include "report.h"

namespace d88tool {

// The `info` text: every image, its tracks (and with `sectors` every record), its
// recognition and its problems, then the file's own problems.
std::string InfoText(const FileReport& report, const std::string& fileName, bool sectors);

// One problem on one line: where it is, its kind and what is wrong.
std::string ProblemLine(const Problem& problem);

// The JSON document; records of every track with `sectors`.
nlohmann::ordered_json ReportJson(const FileReport& report, bool sectors);

}  // namespace d88tool

#endif  // D88CUT_D88TOOL_RENDER_H_
