// SPDX-License-Identifier: Apache-2.0
/* A loaded object whose writable memory the reset tests can see: a
 * variable in .data, one in .bss, a counter array in the section where
 * sanitizer coverage keeps its counters, and a table in a section of
 * another name. */
#define EXPORTED __attribute__((visibility("default")))

EXPORTED int tavik_probe_data = 1;
EXPORTED int tavik_probe_bss;
EXPORTED __attribute__((section("__sancov_cntrs"))) unsigned char tavik_probe_counters[16] = {2};
EXPORTED __attribute__((section("probe_table"))) unsigned char tavik_probe_table[16] = {3};
