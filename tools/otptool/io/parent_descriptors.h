// SPDX-License-Identifier: Apache-2.0
// Descriptors of the tool's own unfinished outputs (an output's temporary
// file, the CSV's row spool) that a worker process forked from it must not
// hold: a worker that kept one could write into it, or keep a file the
// parent removed in use. A worker closes them all as it starts.
#pragma once

namespace tavik::otptool {

// Registers `fd`; returns the handle that forgets it, or -1 when every slot
// is taken (the caller then refuses to go on).
int keep_from_workers(int fd);
void forget_kept(int handle);

// In a worker process, at its start: closes every registered descriptor
// and forgets them.
void close_parent_descriptors();

}  // namespace tavik::otptool
