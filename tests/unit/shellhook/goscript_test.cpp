// The go script's shell word and the check of how a shell in the current locale reads it back.
#include "shellhook/goscript.h"
#include "support/locales.h"
#include "sys/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// Switches LC_CTYPE to a locale built for the test and back to "C" at the end.
class InLocale
{
  public:
    InLocale(Sandbox& box, const std::string& source, const std::string& charmap, const std::string& name)
    {
        if (!useBuiltLocale(box, source, charmap, name)) return;
        setenv("LOCPATH", box.env["LOCPATH"].c_str(), 1);
        useCtypeLocale(); // qop loads the user's locale once, on first need: done, so it keeps this one
        loaded_ = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
    }
    ~InLocale()
    {
        std::setlocale(LC_CTYPE, "C");
        unsetenv("LOCPATH");
    }
    bool loaded() const { return loaded_; }

  private:
    bool loaded_ = false;
};

TEST(ShellWord, GuardsEveryBackslashThatFollowsAByteFrom0x80Up)
{
    struct Case
    {
        std::string path, word;
    } cases[] = {
        {"/a b", "/a\\ b"},       {"/\x81;", "/\x81''\\;"},         {"/\x81\\", "/\x81''\\\\"},
        {"/\x81x;", "/\x81x\\;"}, {"/\xe9\xe9 ", "/\xe9\xe9''\\ "}, {"/\x81\x30;", "/\x81\x30\\;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shellWord(c.path), c.word) << testing::PrintToString(c.path);
}

TEST(ShellWord, InGbkAnUnguardedBackslashIsCaughtAndAGuardedOneReadsBack)
{
    Sandbox box;
    InLocale gbk(box, "zh_CN", "GBK", "zh_CN.GBK");
    if (!gbk.loaded()) GTEST_SKIP() << "no GBK locale can be built";
    // 81 5C is one character in GBK: the backslash would escape nothing.
    EXPECT_FALSE(shellReadsBack("/\x81\\;x"));
    EXPECT_FALSE(shellReadsBack("/\x81\\\\"));
    EXPECT_TRUE(shellReadsBack(shellWord("/\x81;x")));
    EXPECT_TRUE(shellReadsBack(shellWord("/\x81\\")));
    EXPECT_TRUE(shellReadsBack(shellWord("/\xd6\xd0\xce\xc4 dir")));
}

TEST(ShellWord, InBig5ACharacterThatConvertsBackToOtherBytesIsRefused)
{
    Sandbox box;
    InLocale big5(box, "zh_TW", "BIG5", "zh_TW.BIG5");
    if (!big5.loaded()) GTEST_SKIP() << "no BIG5 locale can be built";
    EXPECT_FALSE(shellReadsBack(shellWord("/x\xa2\xcc")));
    EXPECT_TRUE(shellReadsBack(shellWord("/x\xa4\x51")));
    std::string path = "/x\xa2\xcc";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(escapeShellChars(path));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Qop: error: Cannot write /x\xa2\xcc into the go script safely for a shell in the character set "
        "BIG5.\n");
    EXPECT_EQ(path, "/x\xa2\xcc");
}

// The last guard: the callers refuse such a directory first, but should one get through, no control
// character reaches the shell, where a tab or an escape sequence would hide what the line does.
TEST(GoFile, APathWithAControlCharacterGetsTheEmptyScript)
{
    Sandbox box;
    const std::string go = box.path("qop.go");
    for (const char* path : {"/a\tb", "/a\rb", "/a\x1b[2Jb", "/a\nb", "/a\x01"}) {
        Sandbox::write(go, "old\n");
        writeGoFile(go, Directory(), path, true, false);
        EXPECT_EQ(Sandbox::read(go), "\n") << testing::PrintToString(path);
    }
    unsetenv("BASH"); // the interpreter line is not wanted here
    writeGoFile(go, Directory(), "/a\\ b", true, false);
    EXPECT_EQ(Sandbox::read(go), "cd /a\\ b\n");
}

} // namespace
