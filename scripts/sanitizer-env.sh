# What every sanitized program runs with (the tests, their discovery at build time, the fuzz
# targets): leak checks on, every finding fatal, with its stack. Sourced by sanitize.sh and fuzz.sh.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_init_order=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
