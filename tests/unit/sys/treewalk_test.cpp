#include "sys/treewalk.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the walk asked and handed on, shared by a visitor and its clones.
struct Log
{
    std::mutex mutex;
    std::set<std::string> askedByName;
    std::atomic<int> visitors{1};
    std::atomic<int> found{0};
    int interruptAfter = -1; // found directories after which interrupted() says yes; -1: never
};

class RecordingVisitor : public TreeVisitor
{
  public:
    explicit RecordingVisitor(Log& log) : log_(log) {}

    std::unique_ptr<TreeVisitor> clone() const override
    {
        ++log_.visitors;
        return std::make_unique<RecordingVisitor>(log_);
    }
    NameVerdict byName(std::string_view name) override
    {
        {
            std::lock_guard lock(log_.mutex);
            log_.askedByName.emplace(name);
        }
        if (name == "gone") return NameVerdict::LeaveOut;
        if (name.starts_with("shut")) return NameVerdict::Visit;
        return NameVerdict::Enter;
    }
    bool leavesOut(const std::string& path) override { return path.ends_with("/b/skip"); }
    void found(const std::string& path, std::string& records) override
    {
        ++log_.found;
        records.append(path).push_back('\n');
    }
    bool interrupted() override { return log_.interruptAfter >= 0 && log_.found >= log_.interruptAfter; }

  private:
    Log& log_;
};

class RecordingOutput : public TreeWalkOutput
{
  public:
    bool write(std::string_view records) override
    {
        if (refuseWrites) return false;
        text.append(records);
        return true;
    }
    void tooLong(const std::string& path) override { text.append("too long: ").append(path).push_back('\n'); }
    void lost(int err, const std::string&) override { losses.push_back(err); }

    bool refuseWrites = false;
    std::string text;
    std::vector<int> losses;
};

class TreeWalk : public testing::Test
{
  protected:
    void SetUp() override
    {
        cwd = fs::current_path();
        root = tmp.path("root");
        // Enough directories below the first ones that the walkers hand subtrees to each other.
        for (const char* top : {"a", "b", "c"})
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j)
                    Sandbox::mkdirs(root + "/" + top + "/" + std::to_string(i) + "/" + std::to_string(j));
        for (const char* d : {"b/skip/below", "gone/below", "shut/below", "shutB"})
            Sandbox::mkdirs(root + "/" + d);
    }
    void TearDown() override { fs::current_path(cwd); }

    // Every directory the walk should visit, in its order: pre-order, siblings in byte order.
    std::string expected() const
    {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = entry.path().string();
            if (path.find("/gone") != std::string::npos || path.find("/b/skip") != std::string::npos ||
                path.find("/shut/") != std::string::npos)
                continue;
            paths.push_back(path);
        }
        // Names here are digits and letters, all above '/': comparing whole paths is comparing by level.
        std::sort(paths.begin(), paths.end());
        std::string text = root + "\n";
        for (const std::string& path : paths)
            text.append(path).push_back('\n');
        return text;
    }

    Sandbox tmp;
    fs::path cwd;
    std::string root;
    Log log;
    RecordingOutput output;
};

TEST_F(TreeWalk, VisitsInOrderAsTheVisitorDecides)
{
    RecordingVisitor visitor(log);
    EXPECT_TRUE(walkTree(root, visitor, output, false));
    EXPECT_EQ(output.text, expected());
    EXPECT_TRUE(output.losses.empty());
    // What is left out, by name or by path, or visited without being entered, is never read: nothing
    // below it is named to the visitor.
    EXPECT_EQ(log.askedByName.count("below"), 0u);
    EXPECT_GE(log.visitors, 2) << "the walkers did not each get a visitor";
}

TEST_F(TreeWalk, AnInterruptionIsOneLossAndKeepsTheOrderOfWhatCameBefore)
{
    log.interruptAfter = 100;
    RecordingVisitor visitor(log);
    EXPECT_FALSE(walkTree(root, visitor, output, false));
    EXPECT_EQ(output.losses, std::vector<int>{0});
    const std::string all = expected();
    EXPECT_LT(output.text.size(), all.size());
    EXPECT_EQ(all.compare(0, output.text.size(), output.text), 0) << output.text;
}

TEST_F(TreeWalk, ARefusedWriteIsOneLoss)
{
    output.refuseWrites = true;
    RecordingVisitor visitor(log);
    EXPECT_FALSE(walkTree(root, visitor, output, false));
    EXPECT_EQ(output.losses, std::vector<int>{0});
}

TEST_F(TreeWalk, ARootLeftOutIsAWalkOfNothing)
{
    RecordingVisitor visitor(log);
    EXPECT_TRUE(walkTree(root + "/b/skip", visitor, output, false));
    EXPECT_EQ(output.text, "");
    EXPECT_TRUE(log.askedByName.empty());
}

} // namespace
