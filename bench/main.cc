#include "bench/ratio_reporter.h"

int main(int argc, char** argv) { return qor::bench::runWithRatios(argc, argv); }
