#include "core/driver/batch.h"
#include "core/platform/platform.h"

int main(int argc, char** argv) { return run_trimvex(argc, argv, platform::hardware_threads()); }
