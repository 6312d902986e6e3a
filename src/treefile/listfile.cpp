#include "treefile/listfile.h"

#include "sys/file.h"
#include "treefile/linereader.h"
#include "treefile/path.h"

int read_treefile(const std::string& path, nameset& set, bool quiet)
{
    LineReader reader;
    if (!reader.open(path, quiet)) return -1;
    std::string_view line;
    std::string buffer;
    while (reader.next(line)) {
        std::string_view content = cstrView(line);
        if (line.empty()) continue;
        buffer.assign(content);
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
        if (out.file().print("%s\n", t.c_str()) < 0) break;
    }
    out.commit();
}
