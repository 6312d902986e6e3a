#include "driver/entry.h"

int qopMain(int, char**)
{
    return 0;
}
