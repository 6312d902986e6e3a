// Jumps to a stack entry (-N, +N, the stack choice) get the checks of a search's jump: only an absolute
// path that can be entered reaches the go script, and a refused jump leaves the stack where it was.
#include "e2e.h"

#include <filesystem>

namespace {

class StackJump : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/s/A", "@/s/B", "@/s/c\x01x", "@/-", "@/-P", "@/~root"});
        Sandbox::write(at("@/s/file"), "");
        std::filesystem::create_symlink(at("@/s/A"), at("@/s/link"));
        std::filesystem::create_symlink(at("@/s/loop"), at("@/s/loop"));
    }

    void stack(const std::string& text) const { Sandbox::write(at("@/home/stack.qop"), at(text)); }
    std::string stackText() const { return file("@/home/stack.qop"); }

    static std::string notAbsolute(const std::string& name)
    {
        return "Qop: error: Refusing to change to " + name + ": it is not an absolute path.\n";
    }
    static std::string cannotChange(const std::string& dir) { return "Qop: Cannot change to " + dir + "\n"; }
    static std::string unable(const std::string& dir, const std::string& why)
    {
        return "Qop: error: Unable to change to directory " + dir + ": " + why + "\n";
    }
};

TEST_F(StackJump, OnlyAnAbsolutePathThatCanBeEnteredIsWritten)
{
    const std::string noSuch = "No such file or directory";
    const std::string question = "\nPlease choose one (<Enter> to abort): ";
    struct Case
    {
        std::string stack;
        std::vector<std::string> args;
        std::string answer, out, err, go;
        std::string stackAfter = {}; // empty: left as it was, byte for byte
        int status = 1;
    } cases[] = {
        // Names a shell's cd would read as an option, the previous directory, a user's home, or a
        // name to look up along CDPATH; each of them exists below the directory the run starts in.
        {"1 1\n-\n@/s/B\n", {"-1"}, "", "", notAbsolute("-"), "\n"},
        {"1 1\n-P\n@/s/B\n", {"-1"}, "", "", notAbsolute("-P"), "\n"},
        {"1 1\n~root\n@/s/B\n", {"-1"}, "", "", notAbsolute("~root"), "\n"},
        {"1 1\ns/A\n@/s/B\n", {"-1"}, "", "", notAbsolute("s/A"), "\n"},
        {"1 0\n@/s/A\n./s\n", {"+1"}, "", "", notAbsolute("./s"), "\n"},
        {"1 1\n-\n@/s/B\n", {"-o", "="}, "1\n", " 1 -\n 2 @/s/B *\n" + question, notAbsolute("-"), "\n"},
        // A control character never reaches the go script.
        {"1 1\n@/s/c\x01x\n@/s/B\n",
         {"-1"},
         "",
         "",
         "Qop: error: Refusing to change to @/s/c\\x01x: its name holds a control character.\n",
         "\n"},
        // A directory that is there but cannot be entered stays on the stack.
        {"1 1\n@/s/loop\n@/s/B\n",
         {"-1"},
         "",
         cannotChange("@/s/loop"),
         unable("@/s/loop", "Too many levels of symbolic links"),
         "\n"},
        // One that is gone leaves the stack, with what lay below it; the position stays on its entry.
        {"2 2\n@/s/A\n@/s/gone\n@/s/B\n",
         {"-1"},
         "",
         cannotChange("@/s/gone"),
         unable("@/s/gone", noSuch),
         "\n",
         "1 1\n@/s/A\n@/s/B\n"},
        {"3 3\n@/s/gone/sub\n@/s/A\n@/s/gone\n@/s/B\n",
         {"-1"},
         "",
         cannotChange("@/s/gone"),
         unable("@/s/gone", noSuch),
         "\n",
         "1 1\n@/s/A\n@/s/B\n"},
        {"1 0\n@/s/A\n@/s/file\n",
         {"+1"},
         "",
         cannotChange("@/s/file"),
         unable("@/s/file", "Not a directory"),
         "\n",
         "0 0\n@/s/A\n"},
        {"2 2\n@/s/A\n@/s/gone\n@/s/B\n",
         {"-o", "="},
         "2\n",
         " 1 @/s/A\n 2 @/s/gone\n 3 @/s/B *\n" + question,
         unable("@/s/gone", noSuch) + cannotChange("@/s/gone"),
         "\n",
         "1 1\n@/s/A\n@/s/B\n"},
        // -k keeps it.
        {"2 2\n@/s/A\n@/s/gone\n@/s/B\n",
         {"-k", "-1"},
         "",
         cannotChange("@/s/gone"),
         unable("@/s/gone", noSuch),
         "\n"},
        // The jumps that go: the go script holds the directory the system entered.
        {"2 2\n@/s/A\n@/s/link\n@/s/B\n",
         {"-1"},
         "",
         "-> @/s/link\n",
         "",
         "cd @/s/A\n",
         "2 1\n@/s/A\n@/s/link\n@/s/B\n",
         0},
        {"1 1\n@/s/A\n@/s/B\n", {"-1"}, "", "-> @/s/A\n", "", "cd @/s/A\n", "1 0\n@/s/A\n@/s/B\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " on " + c.stack);
        stack(c.stack);
        Sandbox::write(at("@/home/qop.go"), "old\n");
        expectRun(run(c.args, c.answer, "@"), at(c.out), at(c.err), c.status);
        EXPECT_EQ(go(), at(c.go));
        EXPECT_EQ(stackText(), at(c.stackAfter.empty() ? c.stack : c.stackAfter));
    }
}

} // namespace
