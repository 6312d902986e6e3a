/*
 * Hands the arguments to qopMain and returns its result as exit status.
 */
#include "driver/entry.h"

int main(int argc, char** argv)
{
    return qopMain(argc, argv);
}
