local s = 0
for i = 0, 3999 do
  for j = 0, 4999 do
    s = s + i * 0.5 + j * 0.25
  end
end
print(string.format("%.0f", s))
