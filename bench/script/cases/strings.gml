var i, j, s, n;
n = 0;
for (i = 0; i < 200; i += 1) {
  s = "";
  for (j = 0; j < 1000; j += 1) {
    s += "ab";
  }
  n += 1;
}
show_debug_message(n);
show_debug_message(s);
