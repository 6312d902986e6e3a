// libFuzzer target for the stack file: any file gives a consistent ring that the stack moves keep
// consistent.
#include "input_file.h"
#include "stack/stack.h"
#include "sys/pathbuf.h"

#include <cstdio>
#include <fcntl.h>

namespace {

constexpr std::size_t INPUT_LIMIT = 1 << 14;

void checkRing(const QopStack& s)
{
    check(s.size() <= static_cast<uint32_t>(s.maxsize > 0 ? s.maxsize : 0));
    // A hand-made file may hold positions far below -1; none may point beyond the ring.
    if (s.size() == 0) return;
    check(s.lastadded < static_cast<int32_t>(s.size()) && s.current < static_cast<int32_t>(s.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The stack's messages say nothing the checks need.
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > INPUT_LIMIT) return 0;
    // First byte: the maximum size (-3 to 12); second: the moves made afterwards.
    QopStack stack(static_cast<int32_t>(data[0] % 16) - 3);
    const std::uint8_t moves = data[1];
    InputFile file(data + 2, size - 2);
    readStackFile(stack, file.path());
    std::fflush(stdout);
    checkRing(stack);
    for (const std::string& d : stack.dir)
        check(d.size() <= QOP_MAXPATH - 1 && d.find('\n') == std::string::npos);

    for (int i = 0; i < 4; ++i) {
        switch ((moves >> (2 * i)) & 3) {
        case 0:
            if (stack.maxsize > 0) addToStack(stack, "/added");
            break;
        case 1:
            if (auto d = stepBackInStack(stack, i + 1))
                check(stack.current >= 0 && *d == stack.dir[static_cast<std::size_t>(stack.current)]);
            break;
        case 2:
            if (auto d = stepForwardInStack(stack, moves))
                check(stack.current >= 0 && *d == stack.dir[static_cast<std::size_t>(stack.current)]);
            break;
        default:
            break;
        }
        checkRing(stack);
    }
    return 0;
}
