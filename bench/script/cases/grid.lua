local n = 500
local g, h = {}, {}
for x = 0, n - 1 do
  g[x] = {}
  h[x] = {}
  for y = 0, n - 1 do
    g[x][y] = (x * 7 + y * 13) % 10
    h[x][y] = g[x][y]
  end
end
for pass = 0, 9 do
  for x = 1, n - 2 do
    for y = 1, n - 2 do
      h[x][y] = (g[x - 1][y] + g[x + 1][y] + g[x][y - 1] + g[x][y + 1]) * 0.25
    end
  end
  for x = 1, n - 2 do
    for y = 1, n - 2 do
      g[x][y] = (h[x - 1][y] + h[x + 1][y] + h[x][y - 1] + h[x][y + 1]) * 0.25
    end
  end
end
local t = 0
for x = 0, n - 1 do
  for y = 0, n - 1 do
    t = t + g[x][y]
  end
end
print(string.format("%.2f", t))
