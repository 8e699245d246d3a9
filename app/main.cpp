// The Lumora program.
#include "app/lumora_main.h"

int main(int argc, char** argv) { return LumoraMain(argc, argv); }
