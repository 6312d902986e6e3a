// The layering of src/ as ARCHITECTURE.md draws it: includes point down, curses stays in the views.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Turns the layer order written in ARCHITECTURE.md into ranks and reports includes that go against
// them, as plain text. One test runs the rule check on hand-made records, which shows that it can
// fail; the other loads the .cpp and .h files below src/ into the same records and expects an
// empty report. Both go through violations(), which sees just the folder, name and text of a file
// and never touches the disk.
struct Source
{
    std::string folder; // "" for a file directly in src/
    std::string name;   // path below src/
    std::string text;
};

// A file that can't be opened gives an empty string, not an error. For ARCHITECTURE.md that leads
// to an empty order, which the size assertion in IncludesPointDown catches.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The folders of the "main.cpp → a → b → ..." line, highest first.
std::vector<std::string> layerOrder(const std::string& architecture)
{
    std::istringstream lines(architecture);
    const std::string arrow = "→";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("main.cpp " + arrow);
        if (start == std::string::npos) continue;
        std::vector<std::string> order;
        // Starts on the first arrow itself, so the loop finds it at once. "main.cpp → driver →
        // sys" gives driver, then sys; main.cpp is left out.
        std::size_t at = start + std::string("main.cpp ").size();
        while ((at = line.find(arrow, at)) != std::string::npos) {
            at += arrow.size();
            const std::size_t begin = line.find_first_not_of(' ', at);
            // A name ends at the next space. With none left, the rest of the line is the name.
            const std::size_t end = line.find_first_of(" ", begin);
            order.push_back(line.substr(begin, end == std::string::npos ? end : end - begin));
        }
        return order;
    }
    return {};
}

std::vector<Source> sources(const fs::path& src)
{
    std::vector<Source> all;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = entry.path().lexically_relative(src);
        const std::string ext = relative.extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        // Only the first path component counts: a file in browser/x/ belongs to the layer browser.
        const std::string folder = relative.has_parent_path() ? relative.begin()->string() : "";
        all.push_back({folder, relative.string(), readAll(entry.path())});
    }
    // Directory iteration has no specified order; sorting keeps the report the same from run to
    // run.
    std::sort(all.begin(), all.end(), [](const Source& a, const Source& b) { return a.name < b.name; });
    return all;
}

// The targets of the #include lines of text, "..." and <...> alike, with their brackets.
std::vector<std::string> includes(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line.compare(hash, 1, "#") != 0) continue;
        // Blanks may stand before and after the #. In "  #  include \"display/page.h\"" hash is 2,
        // word is 5 and open is 13.
        const std::size_t word = line.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
        const std::size_t open = line.find_first_of("\"<", word + 7);
        if (open == std::string::npos) continue;
        const std::size_t close = line.find(line[open] == '"' ? '"' : '>', open + 1);
        // The brackets stay on because violations() tells the two kinds of include apart by the
        // first character.
        if (close != std::string::npos) found.push_back(line.substr(open, close - open + 1));
    }
    return found;
}

// One line per broken rule: a folder that is not in the order, an include of a folder higher up or
// unknown, curses outside the full-screen views.
std::vector<std::string> violations(const std::vector<std::string>& order, const std::vector<Source>& files)
{
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < order.size(); ++i)
        rank[order[i]] = i + 1; // 0 is main.cpp, above them all
    std::vector<std::string> found;
    for (const Source& file : files) {
        if (!file.folder.empty() && !rank.count(file.folder)) {
            found.push_back(file.name + ": folder " + file.folder + " has no place among the layers");
            // Without a rank there is nothing to compare its includes with, so such a file gets
            // this single line.
            continue;
        }
        const std::size_t own = file.folder.empty() ? 0 : rank[file.folder];
        for (const std::string& target : includes(file.text)) {
            const std::string inside = target.substr(1, target.size() - 2);
            if (target[0] == '<') {
                const bool curses = inside == "curses.h" || inside == "ncurses.h" || inside == "term.h" ||
                                    inside.rfind("ncursesw/", 0) == 0;
                if (curses && file.folder != "display" && file.folder != "browser")
                    found.push_back(file.name + ": includes " + target + " outside display/ and browser/");
                // Other angle-bracket includes are exempt from the layer rules.
                continue;
            }
            const std::size_t slash = inside.find('/');
            const std::string folder = slash == std::string::npos ? "" : inside.substr(0, slash);
            if (!rank.count(folder))
                found.push_back(file.name + ": includes " + target + ", which is in no layer");
            else if (rank[folder] < own)
                found.push_back(file.name + ": includes " + target + ", a layer above " + file.folder);
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

TEST(Architecture, TheCheckSeesEveryKindOfBreak)
{
    const std::vector<std::string> order = {"driver", "display", "sys"};
    const std::vector<Source> files = {
        {"sys", "sys/a.cpp", "#include \"sys/a.h\"\n  #  include \"display/page.h\"\n"},
        {"display", "display/b.cpp", "#include \"sys/a.h\"\n#include <curses.h>\n#include <vector>\n"},
        {"driver", "driver/c.cpp", "#include <ncursesw/curses.h>\n#include \"nowhere/x.h\"\n"},
        {"extra", "extra/d.cpp", "#include \"sys/a.h\"\n"},
        {"", "main.cpp", "#include \"driver/c.h\"\n"},
    };
    // Lines come in the order of files. display/b.cpp and main.cpp add none: curses is allowed in
    // display, and rank 0 may include every known layer.
    EXPECT_EQ(joined(violations(order, files)),
              "sys/a.cpp: includes \"display/page.h\", a layer above sys\n"
              "driver/c.cpp: includes <ncursesw/curses.h> outside display/ and browser/\n"
              "driver/c.cpp: includes \"nowhere/x.h\", which is in no layer\n"
              "extra/d.cpp: folder extra has no place among the layers\n");
}

TEST(Architecture, IncludesPointDown)
{
    const fs::path root = QOP_SOURCE_DIR;
    const std::vector<std::string> order = layerOrder(readAll(root / "ARCHITECTURE.md"));
    ASSERT_GE(order.size(), 2u) << "ARCHITECTURE.md has lost its line of layers";
    const std::vector<Source> files = sources(root / "src");
    // With no files there would be no violations, and the test would pass without having checked
    // anything.
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(joined(violations(order, files)), "");
}

} // namespace
