// The mount table: where file systems are mounted, as this process sees them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The mount points (absolute paths, escapes undone) that a mountinfo file lists, in its order.
std::vector<std::string> mountPointsIn(std::string_view mountinfo);

// The mount points of this process's mount table (/proc/self/mountinfo); none, with the error number,
// when it cannot be read.
std::optional<std::vector<std::string>> readMountPoints(int& err);
