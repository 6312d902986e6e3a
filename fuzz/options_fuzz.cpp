// libFuzzer target for the command-line parser: arguments split at NUL bytes from one input, parsed, and
// the result checked against what the parser promises.
#include "driver/optiontable.h"
#include "driver/parse.h"
#include "sys/pathbuf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

// A command line of a few arguments reaches every branch; longer ones only slow the fuzzer down.
constexpr std::size_t MAX_BYTES = 512;

void check(bool condition)
{
    if (!condition) std::abort();
}

bool isOptionLike(const std::string& arg)
{
    return !arg.empty() && (arg[0] == '-' || arg[0] == '+' || arg[0] == '=');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > MAX_BYTES) return 0;
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    const auto result = parseCommandLine(argv);
    if (const UsageError* e = std::get_if<UsageError>(&result)) {
        // One line naming the option: an argument that looks like an option, quoted where the message
        // is about the argument itself ("Unknown option '-q'"), bare where it is about its value
        // ("Unknown shell 'tcsh' for --init").
        check(!e->message.empty());
        bool named = false;
        for (const std::string& a : args)
            if (isOptionLike(a) && (e->message.find("'" + a + "'") != std::string::npos ||
                                    (a.size() > 1 && e->message.find(" " + a + ":") != std::string::npos)))
                named = true;
        // Or a malformed pattern, quoted as typed.
        for (const std::string& a : args)
            named = named || e->message.starts_with("Bad pattern '" + a + "': ");
        check(named);
        return 0;
    }
    const CommandLine& cl = std::get<CommandLine>(result);
    // Parsing is a function of its input.
    const auto again = parseCommandLine(argv);
    check(std::holds_alternative<CommandLine>(again));
    const CommandLine& cl2 = std::get<CommandLine>(again);
    check(cl.config == cl2.config && cl.actions == cl2.actions && cl.goDir == cl2.goDir);
    // Every action is an option of the table, and never more actions than arguments.
    check(cl.actions.size() <= args.size());
    for (const Action& a : cl.actions) {
        bool known = false;
        for (const OptionSpec& row : optionTable())
            known = known || row.id == a.id;
        check(known);
        check(a.count >= 0);
    }
    check(cl.config.target.size() < QOP_MAXPATH);
    // Bit sets only ever hold their own bits.
    check((cl.config.stdout_mode & ~3) == 0 && (cl.config.browser_flags & ~255) == 0);
    return 0;
}
