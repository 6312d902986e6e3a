// The directory stack: a ring of the last directories entered, kept in the stack file across runs.
#pragma once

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
};

void stack_read(QopStack& stack, const std::string& path);
// Replaces the stack file as a whole, so that two shells finishing at once never leave it torn.
void stack_write(const QopStack& stack, const std::string& path);
// Records a directory just entered as the newest entry.
void stack_add(QopStack& stack, const std::string& path);
// N entries older (push) or newer (pop), round the ring; none for an empty or inconsistent stack.
std::optional<std::string> stack_push(QopStack& stack, long count);
std::optional<std::string> stack_pop(QopStack& stack, long count);
