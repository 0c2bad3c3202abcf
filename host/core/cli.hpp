// `kestavo-cut --call NAME [JSON]`: one command through the same dispatch, from a shell.
#pragma once

namespace kv {

// argv[0] is the program, argv[1] "--call". Returns the process exit status.
int run_call(int argc, char** argv);
void print_usage();

}  // namespace kv
