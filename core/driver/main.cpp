#include "core/driver/run_trimvex.h"
#include "core/platform/platform.h"

int main(int argc, char** argv) { return run_trimvex(argc, argv, platform::hardware_threads()); }
