show_debug_message(fib(27));
