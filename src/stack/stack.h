// The directory stack: a ring of the last directories entered, kept in the stack file across runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct QopStack
{
    explicit QopStack(int32_t max) : maxsize(max) {}
    int32_t maxsize;
    int32_t lastadded = 0;
    int32_t current = 0;
    std::vector<std::string> dir;
    uint32_t size() const { return static_cast<uint32_t>(dir.size()); }

    // What this run has seen of the stack file and done since, so that a write merges with whatever
    // other runs wrote in the meantime instead of undoing it: the file's bytes when it was read (none
    // when it was never read), the entries added and dropped since, and the position current had then.
    std::optional<std::string> seenBytes;
    std::vector<std::string> addedSinceRead;
    std::vector<std::string> droppedSinceRead;
    int32_t currentWhenRead = -1;
};

// The container operations: the element comes first, the stack last. New slots hold empty texts.
void setSizeOfQopStackDir(QopStack& stack, std::size_t size);
void addToQopStackDir(const std::string& t, QopStack& stack);
// Grows dir to position + 1 when needed.
void putElementAtQopStackDir(const std::string& t, std::size_t position, QopStack& stack);

// Fills the stack from the stack file; a missing or unreadable file gives an empty stack, a first line
// without two numbers an error report and an empty stack.
void readStackFile(QopStack& stack, const std::string& path);
// Replaces the stack file as a whole, so that two shells finishing at once never leave it torn, under
// the file's lock. When another run has changed the file since this one read it, the entries added
// here are added to that stack and its current entry follows this run's, and the stack takes the merged
// state. A lock held too long by another run leaves the file unwritten (reported).
void writeStackFile(QopStack& stack, const std::string& path);
// Records a directory just entered as the newest entry.
void addToStack(QopStack& stack, const std::string& path);
// Takes a directory that is gone off the stack: every entry that names it or lies below it. A stack
// that loses an entry is laid out oldest first; lastadded, current and currentWhenRead stay on their
// entries, or go to the next older entry that is left when theirs goes (-1 when none is left).
void dropFromStack(QopStack& stack, const std::string& gone);
// N entries older (push) or newer (pop), round the ring; none for an empty or inconsistent stack.
std::optional<std::string> stepBackInStack(QopStack& stack, long count);
std::optional<std::string> stepForwardInStack(QopStack& stack, long count);

// The positions in dir in the order the stack is shown, oldest first: when the ring is full and has
// wrapped, the entry after the last one added.
std::vector<std::size_t> stackDisplayOrder(const QopStack& stack);
// A position r in that order, counted from 1, made into a dir position, which becomes current; -1 when r
// is outside the stack.
int stackChoice(QopStack& stack, int r);
