-- http from a script: each request's callback runs once, in a later frame,
-- with the status, the body and the headers when asked for. Every answer is
-- printed as "name<TAB>code body headers?" (line feeds shown as "|", zero bytes as "<0>").
local show = require("show")
local base = argv[2]
local pending, answered = 0, 0
local inside_call = false

local function one_line(s) return (s:gsub("\r?\n", "|"):gsub("%z", "<0>")) end

local function ask(name, start)
  pending = pending + 1
  inside_call = true
  start(function(code, body, headers)
    if inside_call then print(name .. "\tcalled inside the request") end
    answered = answered + 1
    local shown = headers and ("headers " .. tostring(body:sub(1, #headers) == headers)) or "no headers"
    if headers then body = body:sub(#headers + 1) end
    print(name .. "\t" .. code .. " " .. one_line(body) .. " " .. shown)
  end)
  inside_call = false
end

ask("get", function(f) http.get(base .. "/hello", f) end)
ask("get_headers", function(f) http.get(base .. "/hello", f, true) end)
ask("post", function(f) http.post(base .. "/echo", "a=1", f) end)
ask("post_type", function(f) http.post(base .. "/echo", "{}", "application/json", f) end)
ask("post_headers", function(f) http.post(base .. "/echo", "x", f, true) end)
ask("post_type_headers", function(f) http.post(base .. "/echo", "y", "text/plain", f, true) end)
ask("post_number_type", function(f) http.post(base .. "/echo", 12, 5, f) end)
ask("post_zero_bytes", function(f) http.post(base .. "/echo", "a\0b", f) end)
-- Four arguments: the third is the content type only as text or a number,
-- the fourth get_header only as a boolean; the callback is what remains last.
ask("post_four_ignored_third", function(f) http.post(base .. "/echo", "z", {}, f) end)
ask("post_four_false_header", function(f) http.post(base .. "/echo", "w", f, false) end)
ask("missing", function(f) http.get(base .. "/missing", f) end)
ask("file_url", function(f) http.get("file:///etc/hostname", f) end)
ask("empty", function(f) http.get(base .. "/empty", f) end)

local noop = function() end
show("get_no_args", function() http.get() end)
show("get_not_function", function() http.get(base, 5) end)
show("get_too_many", function() http.get(base, noop, true, 4) end)
show("post_two_args", function() http.post(base, "b") end)
show("post_not_function", function() http.post(base, "b", "c", "d") end)
show("post_four_nil_last", function() http.post(base, "q", noop, nil) end)
show("post_four_number_last", function() http.post(base, "q", noop, 1) end)
show("post_four_no_callback_left", function() http.post(base, "q", "text/plain", true) end)
show("post_six_args", function() http.post(base, "b", "c", noop, true, 6) end)
show("get_returns_nothing", function() return select("#", http.get(base .. "/empty", noop)) end)
show("configure_bad_key", function() http.configure({speed = 1}) end)
show("configure_bad_value", function() http.configure({connect_timeout = "soon"}) end)
show("configure_not_table", function() http.configure(5) end)
show("configure_bad_transfer_timeout", function() http.configure({transfer_timeout = -1}) end)
show("configure", function()
  http.configure({connect_timeout = 5, low_speed_time = 10, transfer_timeout = 60, max_response = 1000000})
end)

local frames = 0
states.register("wait", {
  update = function()
    frames = frames + 1
    return answered < pending and frames < 1000
  end,
  render = function() return true end,
})
states.push("wait")
