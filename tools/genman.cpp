// Writes the manual page qop(1) to the file named by its argument (a build step).
#include "driver/manpage.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: genman FILE\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << manPage();
    out.close();
    return out ? 0 : 1;
}
