// Quarnworld: the 160 overworld areas at once, to TMX maps and back, and the
// block budget before packing.
#include "world/world_run.h"

int main(int argc, char** argv) {
    return quarn::runQuarnworld(argc, argv);
}
