/*
 * Passes the command line on unchanged; what Entry::main returns becomes the exit status.
 */
#include "app/entry.h"

int main(int argc, char **argv)
{
    return Entry::main(argc, argv);
}
