var n, x, y, pass, t;
n = 500;
for (x = 0; x < n; x += 1) {
  for (y = 0; y < n; y += 1) {
    g[x, y] = (x * 7 + y * 13) mod 10;
    h[x, y] = g[x, y];
  }
}
for (pass = 0; pass < 10; pass += 1) {
  for (x = 1; x < n - 1; x += 1) {
    for (y = 1; y < n - 1; y += 1) {
      h[x, y] = (g[x - 1, y] + g[x + 1, y] + g[x, y - 1] + g[x, y + 1]) * 0.25;
    }
  }
  for (x = 1; x < n - 1; x += 1) {
    for (y = 1; y < n - 1; y += 1) {
      g[x, y] = (h[x - 1, y] + h[x + 1, y] + h[x, y - 1] + h[x, y + 1]) * 0.25;
    }
  }
}
t = 0;
for (x = 0; x < n; x += 1) {
  for (y = 0; y < n; y += 1) {
    t += g[x, y];
  }
}
show_debug_message(t);
