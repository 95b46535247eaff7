/*
 * Forwards the process's arguments to run_main and returns its exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return velor::run_main(argc, argv); }
