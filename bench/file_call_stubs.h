// SPDX-License-Identifier: Apache-2.0
/* The export's file calls (open, fstat, write, fchmod, close) through the
 * driver host's interposer, which the program defines so that the loaded
 * library calls it. While stubbing is on they return success at once
 * (fstat: a regular file) and are counted; otherwise each goes on to the C
 * library's own call. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void tavik_bench_stub_file_calls(int on);
/* File calls answered by the stubs since the program started. */
unsigned long tavik_bench_stubbed_file_calls(void);

#ifdef __cplusplus
}
#endif
