var k, i, j, s;
s = 0;
for (k = 0; k < 10; k += 1) {
  for (i = 0; i < 1000; i += 1) {
    for (j = 0; j < 1000; j += 1) {
      a[i, j] = i + j + k;
    }
  }
  for (i = 0; i < 1000; i += 1) {
    for (j = 0; j < 1000; j += 1) {
      s += a[i, j];
    }
  }
}
show_debug_message(s);
