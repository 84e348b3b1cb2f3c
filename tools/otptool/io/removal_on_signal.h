// SPDX-License-Identifier: Apache-2.0
// Files and directories that must not outlive the tool: temporary outputs
// and the temporary export directory. Every signal whose default action ends
// the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, ...) removes them
// and then ends the tool by that same signal, as it would have ended without
// them. A second signal during the removal waits until the removal is done.
// A signal the tool was started with ignored (nohup, a background job) stays
// ignored, and one that another handler already catches keeps its handler.
// A tool with worker processes stops and reaps them first, so that no
// worker still writes into what is removed.
#pragma once

namespace tavik::otptool {

// Holds the ending signals back for its lifetime, so that a path is made and
// registered (or removed and forgotten) as one step.
class ending_signals_held {
public:
    ending_signals_held();
    ~ending_signals_held();
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;
};

// Registers `path` (a file, or an empty directory) for removal should a
// signal end the tool; files go before directories. Returns the handle that
// forgets it, or -1 when every slot is taken or the path is too long (the
// caller then refuses to make it). Call with the ending signals held.
int remove_on_ending_signal(const char* path, bool directory);
// The same for a directory of plain files (a generated lot): its files, then
// the directory, removed after the registered files and before the
// registered empty directories.
int remove_tree_on_ending_signal(const char* path);
void forget_removal(int handle);

// Takes the ending signals over now, as the first registration does: for a
// tool with worker processes, which may have nothing registered (a batch
// whose export is in memory and whose outputs have no name yet) and must
// still stop and reap its workers before a signal ends it.
void handle_ending_signals();

// In a worker process of a batch: forgets what the parent registered (the
// parent removes its own), before the worker registers its own export
// directory.
void forget_inherited_removals();

// Removes what is registered, from a signal handler (the worker pool's):
// async-signal-safe.
void remove_registered_from_signal() noexcept;

}  // namespace tavik::otptool
