// The mount table: where file systems are mounted, as this process sees them, and of which type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Mount
{
    std::string point; // absolute, escapes undone
    std::string type;  // "ext4", "nfs4", "fuse.sshfs"; empty when the line does not say
};

// The mounts that a mountinfo file lists, in its order.
std::vector<Mount> mountsIn(std::string_view mountinfo);

// This process's mount table (/proc/self/mountinfo); none, with the error number, when it cannot be
// read.
std::optional<std::vector<Mount>> readMountTable(int& err);
