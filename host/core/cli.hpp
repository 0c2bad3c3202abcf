// `kestavo-cut --call NAME [JSON]`: one command through the same dispatch, from a shell.
#pragma once

namespace kv {

// argv[0] is the program, argv[1] "--call". Returns the process exit status.
int run_call(int argc, char** argv);
// `kestavo-cut --list-commands`: one line per command of the table, in table order: its name,
// `sync` or `async`, then each argument as `name:kind`, or `raw-body` for the raw-body command.
int list_commands();
void print_usage();

}  // namespace kv
