local n = 0
local s
for i = 0, 199 do
  s = ""
  for j = 0, 999 do
    s = s .. "ab"
  end
  n = n + 1
end
print(n)
print(s)
