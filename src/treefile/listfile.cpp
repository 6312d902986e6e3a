#include "treefile/listfile.h"

#include "sys/file.h"
#include "sys/linereader.h"
#include "sys/path.h"

int read_treefile(const std::string& path, nameset& set, bool quiet)
{
    LineReader reader;
    if (!reader.open(path, quiet)) return -1;
    std::string_view line;
    std::string buffer;
    while (reader.next(line)) {
        // A line that holds only NULs still counts as a line; as a path it is empty and becomes "/".
        if (line.empty()) continue;
        if (isCanonicalPath(line)) {
            addToNamesetArray(line, set);
            continue;
        }
        buffer.assign(cstrView(line));
        qop_fixpath(buffer, QOP_MAXPATH);
        addToNamesetArray(buffer, set);
    }
    int kind = reader.encoding();
    reader.close();
    return kind;
}

void writeList(const std::string& path, const nameset& set)
{
    ReplacementFile out;
    if (!out.open(path)) return;
    for (const text& t : set.array) {
        // A failed write has been reported; the old file stays whole.
        if (out.file().print("%s\n", t.c_str()) < 0) return;
    }
    out.commit();
}
