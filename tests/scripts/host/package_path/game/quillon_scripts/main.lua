print(package.path)
local helper = require("helper")
print(helper.name)
print(require("compiled").name)
print(require("foreign").name)
-- The working directory itself is not searched.
local ok, err = pcall(require, "at_root")
print("at_root", ok)
