var i, j, s;
s = 0;
for (i = 0; i < 4000; i += 1) {
  for (j = 0; j < 5000; j += 1) {
    s += i * 0.5 + j * 0.25;
  }
}
show_debug_message(s);
