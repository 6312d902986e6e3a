// Start-up from the environment (where the files lie, the length limits) and the verbose listing.
#include "e2e.h"
#include "support/unprivileged.h"

#include <filesystem>

namespace {

// The tree file written by `tree` knows only @/src/lib and the one in @/qh knows only @/usr/lib,
// so the directory printed for "lib" tells which of the two a run has read. A test switches
// between them by setting QOPHOME.
class Startup : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/src/lib", "@/usr/lib", "@/qh"});
        tree({"@/src/lib"});
        writeLines("@/qh/treedata.qop", {"@/usr/lib"});
    }
};

TEST_F(Startup, OverLongVariablesEndTheRunWithStatusOne)
{
    // A home leaves room for the names of qop's files behind it: at most 4062 bytes.
    const std::string tooLong = "/" + std::string(4062, 'h');
    // `tooLong` is the slash plus 4062 letters, 4063 bytes and so one past the limit. The
    // QOPUSERSHOME value has 4097 bytes.
    struct Case
    {
        std::string var, value;
        std::string name; // as the message names it
    } cases[] = {
        {"HOME", tooLong, "HOME"},
        {"QOPHOME", tooLong, "HOME or QOPHOME"},
        {"QOPUSERSHOME", "/" + std::string(4096, 'u'), "QOPUSERSHOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        // A fresh sandbox for each case keeps an overlong value out of the next one, where it
        // could be the variable reported instead.
        Sandbox s2;
        s2.env[c.var] = c.value;
        // With this tree file "lib" has a match, so the failing status cannot come from an
        // unsuccessful search.
        Sandbox::write(s2.home() + "/treedata.qop", at("@/src/lib\n"));
        RunResult r = s2.run({"lib"});
        expectRun(r, "", "Qop: error: Value of environment variable " + c.name + " is too long.\n", 1);
        EXPECT_FALSE(s2.goScript()) << "no go script after a length error";
    }

    // HOME is checked first, whatever QOPHOME says.
    sb.env["HOME"] = tooLong;
    // QOPHOME is short and its folder exists, so it gives no reason to fail; the run must still
    // stop at HOME and write no script into @/qh.
    sb.env["QOPHOME"] = at("@/qh");
    expectRun(run({"lib"}), "", "Qop: error: Value of environment variable HOME is too long.\n", 1);
    EXPECT_EQ(file("@/qh/qop.go"), "<missing>");
}

TEST_F(Startup, AQopHomeOfTheLongestLengthIsAccepted)
{
    std::string qophome = at("@/q");
    // The path is built from pieces because common file systems limit one name to 255 bytes. A
    // piece takes 201 bytes and is added only while more than 202 are left, so at least 2 remain
    // for the last slash and one letter: 203 left becomes 2, which gives "/q". With a bound of
    // 201, 202 left would become 1, a slash without a name. The sandbox path must be shorter than
    // 4062 bytes, or the unsigned subtraction wraps round.
    while (4062 - qophome.size() > 202)
        qophome += "/" + std::string(200, 'q');
    qophome += "/" + std::string(4062 - qophome.size() - 1, 'q');
    ASSERT_EQ(qophome.size(), 4062u);
    Sandbox::mkdirs(qophome);
    sb.env["QOPHOME"] = qophome;
    RunResult r = run({"-V"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Sandbox::read(qophome + "/qop.go").value_or("<missing>"), "\n");
}

TEST_F(Startup, QopHomeTakesThePlaceOfHome)
{
    sb.env["QOPHOME"] = at("@/qh/");
    expectRun(run({"lib"}), at("-> @/usr/lib\n"));
    EXPECT_EQ(file("@/qh/qop.go"), at("cd @/usr/lib\n"));
    EXPECT_EQ(file("@/qh/stack.qop"), at("0 0\n@/usr/lib\n"));
    EXPECT_EQ(go(), "<missing>");
    EXPECT_FALSE(Sandbox::exists(at("@/home/stack.qop")));

    // HOME is still where a run without a name goes.
    sb.env.erase("HOME");
    // QOPHOME alone is enough to find the tree file and to place the go script.
    expectRun(run({"lib"}), at("-> @/usr/lib\n"));
    sb.env["HOME"] = at("@/src");
    expectRun(run({}), at("-> @/src\n"));
    EXPECT_EQ(file("@/qh/qop.go"), at("cd @/src\n"));
}

TEST_F(Startup, WithNeitherHomeNorQopHomeNoDataFileIsMadeOrRead)
{
    // An ordinary user's runs: a fault cannot write into the root directory, and a scan is of QOPSCAN's
    // small tree, not the disk, and lands in TEMP.
    if (std::string why = unprivilegedRunImpossible(); !why.empty()) GTEST_SKIP() << why;
    sb.unprivileged = true;
    sb.env.erase("HOME");
    sb.env["QOPSCAN"] = at("@/src");
    sb.env["TEMP"] = at("@/t");
    dirs({"@/t", "@/g"});
    writeLines("@/mine.qop", {"@/usr/lib"});
    // Two wordings are told apart: this one for runs that would have to build a tree file first,
    // such as "lib" or -S, and `noFolder` for runs that only lack the place of a file, such as -a
    // or -1.
    auto refusedScan = [](const std::string& what) {
        return "Qop: error: Neither HOME nor QOPHOME is set: refusing to scan without a folder for the " +
               what + ".\n";
    };
    auto noFolder = [](const std::string& what) {
        return "Qop: error: Neither HOME nor QOPHOME is set: there is no folder for the " + what + ".\n";
    };
    struct Case
    {
        std::vector<std::string> args;
        std::string out, err;
        int status;
        // Rows that leave out the last value take this default and so expect no script at all.
        std::string go = "<missing>"; // @/g/qop.go
    } cases[] = {
        {{"lib"}, "", refusedScan("tree file"), 1},
        {{"-g"}, "", refusedScan("tree file"), 1},
        {{"-s"}, "", refusedScan("tree file"), 1},
        {{"-S", "@/src"}, "", refusedScan("tree file"), 1},
        {{"+f", "@/mine.qop", "lib"}, "", refusedScan("tree file"), 1},
        {{"-a"}, "", noFolder("tree file"), 1},
        {{"-b"}, "", noFolder("ban file"), 1},
        {{"-m", "@/new"}, "", noFolder("tree file"), 1},
        {{"-E", "@/src"}, "", refusedScan("extra tree file"), 1},
        {{"-1"}, "", noFolder("stack"), 1},
        {{"-od", "="}, "", noFolder("stack"), 1},
        {{"-l", "x"}, "", noFolder("alias file"), 1},
        // What needs no file of its own goes on; a go script is written only where -G puts it.
        {{"-f", "@/mine.qop", "lib"}, "-> @/usr/lib\n", "", 0},
        {{"-G", "@/g", "-f", "@/mine.qop", "lib"}, "-> @/usr/lib\n", "", 0, "cd @/usr/lib\n"},
        {{"-G", "@/g", "-c", "@/src"}, "-> @/src\n", "", 0, "cd @/src\n"},
        {{"--visit", "@/src/lib"}, "", "", 0},
        {{"--complete", "li", "-f", "@/mine.qop"}, "lib\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Several rows write this script; a leftover would make a later row that writes none fail.
        // Removing a file that is not there is no error.
        std::filesystem::remove(at("@/g/qop.go"));
        expectRun(run(c.args, "", "@"), at(c.out), at(c.err), c.status);
        EXPECT_EQ(file("@/g/qop.go"), at(c.go));
        // A refused scan must not leave a half-built file in TEMP, and the refused -m must not
        // have made its directory.
        EXPECT_TRUE(std::filesystem::is_empty(at("@/t")));
        EXPECT_FALSE(Sandbox::exists(at("@/new")));
    }
    // A home taken as an empty string would turn into paths such as /treedata.qop, so the real
    // root directory is searched for each name.
    for (const char* name : {"treedata.qop", "qop.go", "stack.qop", "ban.qop", "alias.qop", "extra.qop"})
        EXPECT_FALSE(Sandbox::exists(std::string("/") + name)) << name;
    expectRun(run({"-V"}), run({"-V"}).out);

    // QOPSTACKFILE gives the stack a place of its own.
    sb.env["QOPSTACKFILE"] = at("@/g/stack.qop");
    // The first run pushes @/usr/lib onto the stack and the second reads it back with -1, which
    // the table above expects to fail while QOPSTACKFILE is unset.
    expectRun(run({"-G", "@/g", "-f", "@/mine.qop", "lib"}, "", "@"), at("-> @/usr/lib\n"));
    expectRun(run({"-G", "@/g", "-1"}, "", "@"), at("-> @/usr/lib\n"));
    EXPECT_EQ(file("@/g/stack.qop"), at("0 0\n@/usr/lib\n"));

    // Without QOPSCAN it is the same refusal, before any walk of the disk.
    sb.env.erase("QOPSCAN");
    expectRun(run({"lib"}), "", refusedScan("tree file"), 1);
}

TEST_F(Startup, MissingDirectoriesAboveTheTreeFileAreCreated)
{
    sb.env["QOPHOME"] = at("@/n1/n2");
    RunResult r = run({"-V"});
    // Both levels are missing, and they are made and reported from the top down.
    const std::string created = at("Qop: creating directory @/n1\nQop: creating directory @/n1/n2\n");
    EXPECT_EQ(r.out.substr(0, created.size()), created);
    // The second run finds the directories in place and prints no "creating" lines, so its output
    // is what must follow them in the first. The two runs cannot change places.
    EXPECT_EQ(r.out.substr(created.size()), run({"-V"}).out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file("@/n1/n2/qop.go"), "\n");
    EXPECT_FALSE(Sandbox::exists(at("@/n1/n2/treedata.qop")));
}

TEST_F(Startup, VerboseListsTheEnvironment)
{
    const std::string writing = at("Qop: Writing file \"@/home/qop.go\"\n");
    sb.env["HOME"] = at("@/home/"); // printed as given, used normalised
    expectRun(run({"-v", "nowhere"}),
              at("Qop: HOME=\"@/home/\"\nQop: QOPHOME is not defined\nQop: QOPSCAN is not defined\n") +
                  noMatch("nowhere") + writing,
              "", 1);
    EXPECT_EQ(go(), "\n");

    sb.env["QOPHOME"] = at("@/qh");
    sb.env["QOPSCAN"] = at("@/s1;@/s2");
    sb.env["QOPBAN"] = at("@/b");
    sb.env["QOPEXCLUDE"] = at("@/ex1");
    sb.env["QOPFILTER"] = "usr";
    sb.env["QOPRANK"] = "1";
    sb.env["QOPHISTORYMAX"] = "lots";
    Sandbox::write(at("@/qh/ban.qop"), at("@/banned\n"));
    // The expected text also fixes the order: the ban file comes before QOPBAN, and QOPEXCLUDE
    // before -x. QOPSCAN is split at the semicolon, and asking for verbosity twice gives one
    // listing.
    expectRun(run({"-x", "@/ex2", "--verbose", "-v", "lib"}),
              at("Qop: HOME=\"@/home/\"\nQop: QOPHOME=\"@/qh\"\n"
                 "Qop: QOPRANK=\"1\"\nQop: QOPHISTORYMAX=\"lots\" (not a count: 10000 is used)\n"
                 "Qop: QOPSCAN directory {@/s1}\nQop: QOPSCAN directory {@/s2}\n"
                 "Qop: banning {@/banned}\nQop: banning {@/b}\n"
                 "Qop: excluding {@/ex1}\nQop: excluding {@/ex2}\n"
                 "Qop: filtering {*usr*}\n"
                 "-> @/usr/lib\nQop: Writing file \"@/qh/qop.go\"\n"));
    EXPECT_EQ(file("@/qh/qop.go"), at("cd @/usr/lib\n"));

    // Once unset, QOPBAN, QOPEXCLUDE and QOPFILTER drop out of the listing, while HOME and QOPSCAN
    // are reported as not defined. The ban file has to go too, since it has a "banning" line of
    // its own.
    sb.env.erase("HOME");
    sb.env.erase("QOPSCAN");
    sb.env.erase("QOPBAN");
    sb.env.erase("QOPEXCLUDE");
    sb.env.erase("QOPFILTER");
    sb.env["QOPRANK"] = "0";
    sb.env["QOPHISTORYMAX"] = "500";
    std::filesystem::remove(at("@/qh/ban.qop"));
    expectRun(run({"-v", "lib"}),
              at("Qop: HOME is not defined\nQop: QOPHOME=\"@/qh\"\nQop: QOPSCAN is not defined\n"
                 "Qop: QOPRANK=\"0\"\nQop: QOPHISTORYMAX=\"500\"\n"
                 "-> @/usr/lib\nQop: Writing file \"@/qh/qop.go\"\n"));
}

TEST_F(Startup, VerboseReportsTheGoScriptSwitchedOffOnlyForMinusGN)
{
    const std::string env =
        at("Qop: HOME=\"@/home\"\nQop: QOPHOME is not defined\nQop: QOPSCAN is not defined\n");
    // The environment is listed for -v but not for --verbose alone. The use_GoScript line needs
    // -GN to follow a verbose option: in the third row -GN comes first and the line is absent.
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-v", "-GN", "lib"}, env + at("Qop: use_GoScript = 0\n-> @/src/lib\n")},
        {{"-v", "--no-go-script", "lib"}, env + at("-> @/src/lib\n")},
        {{"-GN", "-v", "lib"}, env + at("-> @/src/lib\n")},
        {{"--verbose", "-GN", "lib"}, at("Qop: use_GoScript = 0\n-> @/src/lib\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // An untouched script keeps "old", which sets it apart from one that was emptied to a
        // single newline.
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(c.args), c.out);
        EXPECT_EQ(go(), "old\n");
    }
}

} // namespace
