-- The game ends while a request to a stalled server is in flight: the exit
-- is quick and the callback never runs into the closed script state.
http.get(argv[2] .. "/slow?s=60", function() print("called back") end)
http.get(argv[2] .. "/hello", function() print("called back") end)
states.register("one", {
  update = function() return false end,
  render = function() return true end,
})
states.push("one")
