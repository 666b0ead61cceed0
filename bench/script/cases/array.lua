local a = {}
local s = 0
for k = 0, 9 do
  for i = 0, 999 do
    if a[i] == nil then a[i] = {} end
    for j = 0, 999 do
      a[i][j] = i + j + k
    end
  end
  for i = 0, 999 do
    for j = 0, 999 do
      s = s + a[i][j]
    end
  end
end
print(s)
