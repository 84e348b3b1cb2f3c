// SPDX-License-Identifier: Apache-2.0
/* Counts heap allocations made while counting is on. The program replaces
 * malloc and its relatives, which then forward to libc's own allocator. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void tavik_bench_count_allocations(int on);
/* Allocations (malloc, calloc, realloc, the aligned ones) made while counting. */
unsigned long tavik_bench_counted_allocations(void);

#ifdef __cplusplus
}
#endif
