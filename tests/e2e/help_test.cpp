// The fixed texts: usage, version and licence, and how they end a run.
#include "e2e.h"
#include "match/unicode.h"

// The version of the curses library the program is linked with.
extern "C" const char* curses_version(void);

namespace {

// Expected usage text, held here as a separate copy and compared as one string, so spacing, order
// and the final line feed all count. Any change to the printed help has to be made here as well,
// and an added or removed line also changes the count checked in UsageForHelp.
const char* const USAGE = "Usage: qop [options] [[word ...] directory]\n"
                          "\n"
                          "directory:  Name of directory to change to.\n"
                          "            Wildcards *, ? and [SET] are supported.\n"
                          "word:       Beginning of a directory on the way to it, in order\n"
                          "            (qop acme src finds /w/acme-shop/src).\n"
                          "\n"
                          "options:\n"
                          "  -a                      Add current path to treefile\n"
                          "  -aa                     Add current and all parent paths to treefile\n"
                          "  -A PATH                 Add tree from PATH\n"
                          "  -b                      Ban current path\n"
                          "  -c,  --direct-cd        direct CD mode\n"
                          "  -d DRIVE                no effect (Linux has no drives)\n"
                          "  -e                      add current path to Extra treefile\n"
                          "  -ee                     add current and all parent paths to Extra treefile\n"
                          "  -E PATH                 add tree from PATH to Extra treefile\n"
                          "  -f FILE                 use extra treeFile\n"
                          "  +f FILE                 add extra treeFile\n"
                          "  -g                      Graphics\n"
                          "  -gd                     Graphics, dump tree\n"
                          "  -G PATH                 set PATH Go-script\n"
                          "  -GN, --no-go-script     No Go-script\n"
                          "  -h,  --help             show this Help\n"
                          "  -i,  --ignore-case      Ignore case (default)\n"
                          "  +i,  --no-ignore-case   regard case\n"
                          "  -I,  --ignore-diacritics     Ignore diacritics\n"
                          "  +I,  --no-ignore-diacritics  regard diacritics (default)\n"
                          "  --init SHELL            print shell code: bash, zsh, fish\n"
                          "  -j,  --just-go          Just go mode\n"
                          "  -k,  --keep-paths       Keep paths\n"
                          "  -K,  --color            colors\n"
                          "  -l ALIAS                aLias current directory\n"
                          "  -ls                     List the aliases\n"
                          "  -L,  --license          show software License\n"
                          "  -m DIR                  Make DIR, add to treefile\n"
                          "  -M DIR                  Make DIR, add to extra treefile\n"
                          "  -n PATH                 use relative treefile in PATH\n"
                          "  +n PATH                 add relative treefile in PATH\n"
                          "  -N,  --numbers          use Numbers\n"
                          "  -o                      use stdOut\n"
                          "  -od, --to-stdout        dump matches\n"
                          "  -q,  --quiet            Quieter operation\n"
                          "  -r DIR                  Remove DIR\n"
                          "  -rmtree DIR             Remove DIR recursive\n"
                          "  -s                      Scan disk from $HOME\n"
                          "  -S PATH                 Scan disk from PATH\n"
                          "  +S PATH                 Scan disk from PATH, create relative treefile\n"
                          "  -t                      no effect (nothing is stripped from paths)\n"
                          "  -T,  --ascii-tree       draw tree with ASCII characters\n"
                          "  -Ta, --alt-tree-nav     Alternative tree navigation\n"
                          "  -TC, --center-tree      Centered tree view\n"
                          "  -Tc, --compact-tree     Compact tree\n"
                          "  -Td, --cjk-width        support legacy CJK fonts\n"
                          "  -u USER                 use USER's treefile\n"
                          "  +u USER                 add USER's treefile\n"
                          "  -v,  --verbose          Verbose operation\n"
                          "  -V,  --version          show Version info\n"
                          "  -w,  --wild-match-only  Wild matching only\n"
                          "  -x PATH                 eXclude PATH during disk scan\n"
                          "  -xf FILE                eXclude paths from FILE\n"
                          "  -X,  --exact            eXact: no near misses\n"
                          "  -y,  --assume-yes       assume Yes on all queries\n"
                          "  -z NUMBER               set max stack siZe\n"
                          "  -[NUMBER]               push dir (NUMBER times)\n"
                          "  +[NUMBER]               pop dir (NUMBER times)\n"
                          "  =                       show stack\n";

// Cuts text at each line feed, which is dropped. "a\n\nb" gives "a", "" and "b<no line feed>":
// empty lines are kept, and an unfinished last line is marked so that it cannot equal a finished
// one. Empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // When the text ends in a line feed, start equals text.size() here and no extra empty entry is
    // added.
    if (start < text.size()) lines.push_back(text.substr(start) + "<no line feed>");
    return lines;
}

// Both directories exist on disk, but only @/src/lib is in the tree file. That lets a test tell
// from the tree file whether a scan of @/s1 took place.
class Help : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/src/lib", "@/s1/a"});
        tree({"@/src/lib"});
        // A known old script, so that a run which leaves it alone differs from one which replaces
        // it with a lone line feed.
        Sandbox::write(at("@/home/qop.go"), "old\n");
    }
};

// Help wins over whatever stands beside it: further letters in the same option, a directory name
// before or after it, and a later -V. Each form must print the whole usage and leave the empty
// script.
TEST_F(Help, UsageForHelp)
{
    // Checks the literal above, not the program, so a line lost from USAGE by accident shows up
    // before any run.
    EXPECT_EQ(linesOf(USAGE).size(), 67u); // 64 lines and the two empty ones
    const std::vector<std::vector<std::string>> cases = {
        {"-h"}, {"--help"}, {"-hx"}, {"-h", "lib"}, {"lib", "-h", "-V"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The previous pass left "\n" behind. Without this reset the check below would pass even
        // if a later form never wrote the script.
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(args), USAGE);
        EXPECT_EQ(go(), "\n");
    }
}

TEST_F(Help, VersionText)
{
    // Fixes the encoding the program reports, which the CP1252 line expected below relies on.
    sb.env["QOPCODEPAGE"] = "1252";
    RunResult r = run({"-V"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(go(), "\n");
    std::vector<std::string> lines = linesOf(r.out);
    // The address of the releases is printed only when the build names one.
    const std::string releases = QOP_RELEASES_URL;
    // An assertion that stops the test, because the indexes and iterators below would run past the
    // end of a shorter vector. 11 is six single lines plus five fixed ones; a releases address
    // adds an empty line, a heading and the address itself.
    ASSERT_EQ(lines.size(), releases.empty() ? 11u : 14u) << r.out;
    EXPECT_EQ(lines[0], "qop " QOP_VERSION " - Qopwise"); // the project's version in CMakeLists.txt
    EXPECT_EQ(lines[1], "Quick directory changer for Linux and other Unix-like systems.");
    EXPECT_EQ(lines[2], "");
    // The width is that of the test binary, so the test and the program must be built for the same
    // one: 8-byte pointers give "64".
    EXPECT_EQ(lines[3], std::string("Built for Linux (") + (sizeof(void*) == 8 ? "64" : "32") +
                            "-bit) with " + QOP_COMPILER + ".");
    EXPECT_EQ(lines[4], "Go script for bash, zsh and fish.");
    EXPECT_EQ(lines[5], std::string("Interface: ") + curses_version());
    const std::vector<std::string> fixed = {
        "ASCII_TREE=0",
        "No native language support included.",
        "Current locale uses CP1252 encoding.",
        std::string("With Unicode support (utf8proc ") + unicode::libraryVersion() + ", Unicode " +
            unicode::standardVersion() + ") in UTF-8 locales.",
        "With Unicode normalization (NFC) in UTF-8 locales.",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.begin() + 11), fixed);
    if (!releases.empty()) {
        const std::vector<std::string> where = {
            "", "Download the latest executables and sources from:", releases};
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.end()), where);
    }

    // The -V run has already emptied the script, so the old text is put back to show that
    // --version empties it by itself.
    Sandbox::write(at("@/home/qop.go"), "old\n");
    expectRun(run({"--version"}), r.out);
    EXPECT_EQ(go(), "\n");

    // The licence opens with the same line.
    RunResult l = run({"-L"});
    // The extra character takes in the line feed, so a first line that merely begins with the
    // version line fails.
    EXPECT_EQ(l.out.substr(0, lines[0].size() + 1), lines[0] + "\n");
    EXPECT_EQ(l.status, 0);
}

// Arguments take effect from left to right and -V ends the run: a scan asked for after it never
// starts, while one asked for before it is carried out and reported first.
TEST_F(Help, OptionsBeforeTheVersionActAndThoseAfterItDoNot)
{
    const std::string version = run({"-V"}).out;
    // Makes -s scan @/s1 instead of the home directory that the usage text names.
    sb.env["QOPSCAN"] = at("@/s1");
    const std::string before = treeText();

    // This order has to be tried first, as the other one rewrites the tree file that before was
    // read from.
    expectRun(run({"-V", "-s"}), version);
    EXPECT_EQ(treeText(), before);

    expectRun(run({"-s", "-V"}), scanning("@/home/treedata.qop", "@/s1") + version);
    // The scan replaced the tree file instead of adding to it: @/src/lib from SetUp is gone.
    EXPECT_EQ(treeText(), at("@/s1\n@/s1/a\n"));
    EXPECT_EQ(go(), "\n");
}

} // namespace
