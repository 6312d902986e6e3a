// Directory stacks for tests, made field by field.
#pragma once

#include "stack/stack.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline QopStack stackOf(int32_t maxsize, int32_t lastadded, int32_t current, std::vector<std::string> dir)
{
    QopStack s(maxsize);
    s.lastadded = lastadded;
    s.current = current;
    s.dir = std::move(dir);
    return s;
}
