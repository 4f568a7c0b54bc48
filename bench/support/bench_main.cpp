// SPDX-License-Identifier: MIT
// main() of every benchmark executable: Google Benchmark's flags, then the
// table of comparisons. VELK_BENCH_TITLE names the executable's figures.
#include "support/figures.h"

int main(int argc, char** argv)
{
    return benchreport::runAndReport(argc, argv, VELK_BENCH_TITLE);
}
