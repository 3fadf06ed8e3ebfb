// The whole run from the command line to the exit code: the top of the driver, above the plain
// batch, the reported batch and the standard-input stream.
#pragma once

int run_trimvex(int argc, const char* const* argv, unsigned hardware_threads);
