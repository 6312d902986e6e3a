// Scans and remote file systems: a FUSE mount (bindfs) below the root stays a line of the tree file, and
// nothing below it is walked unless QOPNETSCAN asks for it or the root itself lies on one.
#include "e2e.h"

#include <unistd.h>

namespace {

class NetScan : public E2eTest
{
  protected:
    void SetUp() override
    {
        dirs({"@/local/a/x", "@/local/mnt", "@/served/sub/deeper"});
        if (shell("bindfs \"$0\" \"$1\"", "@/served", "@/local/mnt") != 0)
            GTEST_SKIP() << "no FUSE mount here (bindfs, /dev/fuse and the right to mount are needed)";
        mounted_ = true;
    }

    void TearDown() override
    {
        // Before the sandbox goes: its removal must not reach through the mount.
        if (mounted_ && shell("fusermount -u \"$0\"", "@/local/mnt") != 0)
            shell("umount -l \"$0\"", "@/local/mnt");
    }

    std::string scanning(const std::string& root) const
    {
        return at("Qop: Please wait. Scanning disk. Building treedata-file @/home/treedata.qop from " + root +
                  "\n");
    }

  private:
    // The status of a shell command whose $0 and $1 are the paths given, found through PATH.
    int shell(const std::string& command, const std::string& path0, const std::string& path1 = "") const
    {
        return sb.runProgram({"/bin/sh", "-c", command, at(path0), at(path1)}).status;
    }

    bool mounted_ = false;
};

TEST_F(NetScan, TheMountPointIsWrittenButNotWalked)
{
    struct Case
    {
        const char* netScan; // QOPNETSCAN, or null
        std::string root, lines;
    } cases[] = {
        {nullptr, "@/local", "@/local\n@/local/a\n@/local/a/x\n@/local/mnt\n"},
        {"0", "@/local", "@/local\n@/local/a\n@/local/a/x\n@/local/mnt\n"},
        {"", "@/local", "@/local\n@/local/a\n@/local/a/x\n@/local/mnt\n"},
        {"1", "@/local",
         "@/local\n@/local/a\n@/local/a/x\n@/local/mnt\n@/local/mnt/sub\n@/local/mnt/sub/deeper\n"},
        // A root on a remote file system was asked for by name: it is walked.
        {nullptr, "@/local/mnt", "@/local/mnt\n@/local/mnt/sub\n@/local/mnt/sub/deeper\n"},
        {nullptr, "@/local/mnt/sub", "@/local/mnt/sub\n@/local/mnt/sub/deeper\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.netScan ? c.netScan : "(unset)") + " " + c.root);
        if (c.netScan)
            sb.env["QOPNETSCAN"] = c.netScan;
        else
            sb.env.erase("QOPNETSCAN");
        expectRun(run({"-S", c.root}), scanning(c.root));
        EXPECT_EQ(treeText(), at(c.lines));
    }
}

} // namespace
