// Shared fixture of the end-to-end tests: a sandbox with real directories and hand-written list files.
#pragma once

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// In every text handed to the fixture, "@" stands for the sandbox's top directory.
class E2eTest : public ::testing::Test
{
  protected:
    Sandbox sb;

    std::string at(std::string_view s) const
    {
        std::string out;
        for (char c : s) {
            if (c == '@')
                out += sb.top();
            else
                out += c;
        }
        return out;
    }

    void dirs(std::initializer_list<std::string_view> list) const
    {
        for (std::string_view d : list)
            Sandbox::mkdirs(at(d));
    }

    // Each line followed by a line feed.
    static std::string joined(const std::vector<std::string>& lines)
    {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    }

    void writeLines(std::string_view file, const std::vector<std::string>& lines) const
    {
        Sandbox::write(at(file), at(joined(lines)));
    }

    // The main tree file, HOME/treedata.qop.
    void tree(const std::vector<std::string>& lines) const { writeLines("@/home/treedata.qop", lines); }

    // A file's bytes, or a marker that cannot be mistaken for content when it is missing.
    std::string file(std::string_view path) const { return Sandbox::read(at(path)).value_or("<missing>"); }
    std::string treeText() const { return file("@/home/treedata.qop"); }
    std::string go() const { return file("@/home/qop.go"); }

    RunResult run(std::vector<std::string> args, const std::string& stdinText = "",
                  std::string_view cwd = "") const
    {
        for (std::string& a : args)
            a = at(a);
        return sb.run(args, stdinText, at(cwd));
    }

    static void expectRun(const RunResult& r, const std::string& out, const std::string& err = "",
                          int status = 0)
    {
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, status);
    }

    // What a search of the main tree file alone (written less than a minute ago) says when it found
    // nothing.
    std::string noMatch(const std::string& name) const
    {
        const std::string text = treeText();
        std::size_t lines = 0;
        if (text != "<missing>") {
            for (char ch : text)
                lines += ch == '\n';
            if (!text.empty() && text.back() != '\n') ++lines;
        }
        return "Qop: No directory found matching " + name + "\nQop: Searched " + std::to_string(lines) +
               " line" + (lines == 1 ? "" : "s") + " in " + at("@/home/treedata.qop") +
               "; the tree file was scanned less than a minute ago.\n";
    }

    std::string scanning(std::string_view treefile, std::string_view root) const
    {
        return "Qop: Please wait. Scanning disk. Building treedata-file " + at(treefile) + " from " +
               at(root) + "\n";
    }
};

// " / --- a --- b --- c \n", the tree dump (-gd) of "/a/b/c" alone: a chain of single children.
inline std::string dumpedChain(const std::string& path)
{
    std::string out = " /";
    for (std::size_t i = 1; i < path.size();) {
        const std::size_t slash = std::min(path.find('/', i), path.size());
        out += " --- " + path.substr(i, slash - i);
        i = slash + 1;
    }
    return out + " \n";
}
